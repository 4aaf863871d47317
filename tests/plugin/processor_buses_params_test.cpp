// Buses, layouts and the 50 host parameters of the processor itself.

#include "plugin/ProcessorFixture.h"

#include <limits>

namespace rmx::test
{

using Set = juce::AudioChannelSet;

// Bus 0 is "Main" and the fifteen buses after it start switched off, so a host that never asks for
// more gets plain stereo.
TEST_F (ProcessorTest, DeclaresMainAndFifteenSwitchedOffBusesAndNoInputs)
{
    auto p = makeProcessor();
    EXPECT_EQ (p->getName(), "Tamberlo Max");
    ASSERT_EQ (p->getBusCount (false), 16);
    EXPECT_EQ (p->getBusCount (true), 0);
    EXPECT_EQ (p->getBus (false, 0)->getName(), "Main");
    EXPECT_TRUE (p->getBus (false, 0)->isEnabled());
    EXPECT_EQ (p->getBus (false, 0)->getCurrentLayout(), Set::stereo());

    for (int i = 1; i < 16; ++i)
    {
        // The number in a name counts "Main" as the first output, so the bus at index 1 is "Out 2"
        // and the last, at index 15, is "Out 16".
        EXPECT_EQ (p->getBus (false, i)->getName(), "Out " + juce::String (i + 1));
        EXPECT_FALSE (p->getBus (false, i)->isEnabled());
    }

    EXPECT_TRUE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_FALSE (p->isMidiEffect());
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_TRUE (p->getProgramName (0).isEmpty());
}

TEST_F (ProcessorTest, AcceptsOnlyStereoOutputsWithoutInputs)
{
    auto p = makeProcessor();

    // Takes the buses just as listed, so a layout can have fewer outputs than the sixteen
    // declared, or inputs that the processor does not declare.
    auto layout = [] (std::initializer_list<Set> outs, std::initializer_list<Set> ins = {})
    {
        juce::AudioProcessor::BusesLayout l;
        for (auto& s : outs) l.outputBuses.add (s);
        for (auto& s : ins) l.inputBuses.add (s);
        return l;
    };

    // Keeps all sixteen outputs with a stereo Main and gives set to the bus at index enabled; the
    // others are disabled. The loop starts at 1, so -1 matches no bus and leaves Main alone
    // switched on.
    auto sixteen = [] (int enabled, Set set)
    {
        juce::AudioProcessor::BusesLayout l;
        l.outputBuses.add (Set::stereo());
        for (int i = 1; i < 16; ++i)
            l.outputBuses.add (i == enabled ? set : Set::disabled());
        return l;
    };

    EXPECT_TRUE (p->isBusesLayoutSupported (sixteen (-1, Set::stereo())));
    EXPECT_TRUE (p->isBusesLayoutSupported (sixteen (2, Set::stereo())));       // Main + Out 3
    EXPECT_FALSE (p->isBusesLayoutSupported (sixteen (2, Set::quadraphonic())));
    EXPECT_FALSE (p->isBusesLayoutSupported (sixteen (2, Set::mono())));
    EXPECT_FALSE (p->isBusesLayoutSupported (layout ({ Set::mono() })));
    // A lone disabled Main is refused like an empty output list: the first output has to be there
    // and be stereo.
    EXPECT_FALSE (p->isBusesLayoutSupported (layout ({ Set::disabled() })));
    EXPECT_FALSE (p->isBusesLayoutSupported (layout ({})));
    EXPECT_FALSE (p->isBusesLayoutSupported (layout ({ Set::stereo() }, { Set::stereo() })));
    // A disabled input bus counts as no input, so a host that lists one this way is still
    // accepted.
    EXPECT_TRUE (p->isBusesLayoutSupported (layout ({ Set::stereo() }, { Set::disabled() })));

    // The host can really switch one further output on.
    auto wanted = sixteen (2, Set::stereo());
    ASSERT_TRUE (p->setBusesLayout (wanted));
    // Main and "Out 3" are both stereo, so 2 + 2 = 4 channels; disabled buses add none.
    EXPECT_EQ (p->getTotalNumOutputChannels(), 4);
}

TEST_F (ProcessorTest, HostParametersFollowTheHostTable)
{
    auto p = makeProcessor();
    auto& params = p->getParameters();
    ASSERT_EQ (params.size(), numHostParams);

    for (int i = 0; i < numHostParams; ++i)
    {
        const auto& row = hostParamInfo (i);
        SCOPED_TRACE (row.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), juce::String (row.id));
        EXPECT_EQ (ranged->getName (100), juce::String (row.name));
        EXPECT_EQ (ranged->getVersionHint(), 1);
        // hostParams holds the very objects the host sees, in table order, so one index serves for
        // both.
        EXPECT_EQ (p->hostParams[i], ranged);
        // The raw value right after construction is the default in the form its kind can hold: a
        // choice takes the index rounded down, a toggle becomes 1 from 0.5 upwards and 0 below, a
        // float stays as it is.
        EXPECT_FLOAT_EQ (p->rawParamValues[i]->load(), row.kind == ParamInfo::choice ? std::floor (row.defaultValue)
                                                        : row.kind == ParamInfo::toggle ? (row.defaultValue >= 0.5f ? 1.0f : 0.0f)
                                                        : row.defaultValue);

        const auto range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.minValue);
        EXPECT_FLOAT_EQ (range.end, row.maxValue);

        if (row.kind == ParamInfo::choice)
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged);
            ASSERT_NE (choice, nullptr);
            ASSERT_EQ (choice->choices.size(), row.numChoices);
            for (int c = 0; c < row.numChoices; ++c)
            {
                EXPECT_EQ (choice->choices[c], juce::String (row.choices[c]));
                // Texts are asked for by normalised value, so the index is converted first; each
                // position must lead back to its own choice.
                EXPECT_EQ (ranged->getText (ranged->convertTo0to1 ((float) c), 100), juce::String (row.choices[c]));
            }
        }
        else if (row.kind == ParamInfo::toggle)
        {
            ASSERT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr);
            EXPECT_EQ (ranged->getText (1.0f, 100), "On");
            EXPECT_EQ (ranged->getText (0.0f, 100), "Off");
        }
        else
        {
            ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
            // Value texts are the table's, and typed text comes back through the table.
            for (float x : { 0.0f, 0.25f, 0.5f, 1.0f })
            {
                const float v = row.fromNormalised (x);
                EXPECT_EQ (ranged->getText (ranged->convertTo0to1 (v), 100), row.toText (v));
            }
            const auto text = row.toText (row.defaultValue);
            // Parameter and table parse the same text, but the parameter also goes through the
            // normalised value and back, so a small error is allowed: 19 * 1.0e-4 = 0.0019 for a
            // range of 1 to 20.
            EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getValueForText (text)), row.fromText (text),
                         1.0e-4f * (row.maxValue - row.minValue));
            EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue);
        }
    }
}

TEST_F (ProcessorTest, FloatParameterMappingClampsAndSnaps)
{
    auto p = makeProcessor();
    auto* ratio = p->hostParams[HostParam::comp_ratio];
    const auto& row = hostParamInfo (HostParam::comp_ratio);

    EXPECT_FLOAT_EQ (ratio->convertTo0to1 (1.0f), 0.0f);
    EXPECT_FLOAT_EQ (ratio->convertTo0to1 (20.0f), 1.0f);
    // NaN and infinity are replaced by the default, so infinity does not land at the upper end as
    // the finite 1000 does.
    EXPECT_FLOAT_EQ (ratio->convertTo0to1 (std::numeric_limits<float>::quiet_NaN()), ratio->convertTo0to1 (row.defaultValue));
    EXPECT_FLOAT_EQ (ratio->convertTo0to1 (std::numeric_limits<float>::infinity()), ratio->convertTo0to1 (row.defaultValue));
    EXPECT_FLOAT_EQ (ratio->convertTo0to1 (1000.0f), 1.0f);
    EXPECT_FLOAT_EQ (ratio->convertTo0to1 (-5.0f), 0.0f);

    // A logarithmic mapping: the geometric middle of 1..20 sits in the middle.
    EXPECT_NEAR (ratio->convertTo0to1 (std::sqrt (20.0f)), 0.5f, 1.0e-5f);

    for (float x : { 0.0f, 0.1f, 0.5f, 0.9f, 1.0f })
        EXPECT_NEAR (ratio->convertTo0to1 (ratio->convertFrom0to1 (x)), x, 1.0e-5f);
}

} // namespace rmx::test
