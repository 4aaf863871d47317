#pragma once

// A real processor with its controller, the editor's look and feel and a UiContext, as
// the main view would build them; mouse events made by hand for the components.

#include "app/controller/KitController.h"
#include "plugin/ProcessorFixture.h"
#include "ui/controls/UiContext.h"

namespace rmx::test
{

class LayerEditorTest : public ProcessorTest
{
protected:
    std::unique_ptr<RuskarProcessor> processor = makeProcessor();
    KitController& controller = *processor->controller;
    ui::RmxLookAndFeel lf;
    ui::UiContext ctx { *processor, lf };
    int uiChanges = 0;

    static constexpr int pad = 36;

    LayerEditorTest()
    {
        ctx.uiStateChanged = [this] { ++uiChanges; };
        ctx.selectedPad = pad;
    }

    /** Makes the pad a "Layers" pad with one sine on BODY of the given length and pitch
        span, the other slots off, a straight falling level curve and a flat pitch curve. */
    void makeLayersPad (float lengthMs = 300.0f, float pitchAmt = 0.0f)
    {
        controller.selectSynthModel (pad, 9);
        for (int k = 0; k < 2; ++k)   // LENGTH 100 %, PITCH 100 %
            processor->kitState.setPadValue (pad, PadParam::synP1 + k, 0.5f);
        controller.editLayerPatch (pad, "Set up", [=] (LayerPatchData& d)
        {
            for (int s = 1; s < 4; ++s)
                d.slots[s].type = (int) LayerType::Off;
            auto& b = d.slots[0];
            b.type = (int) LayerType::Sine;
            b.freq = 100.0f;
            b.pitchAmt = pitchAmt;
            b.length = lengthMs;
            b.delay = 0.0f;
            b.level = -12.0f;
            b.amp = makeLayerCurve ({ { 0.0f, 1.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } });
            b.pitch = makeLayerCurve ({ { 0.0f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } });
        });
        controller.history.clear();
    }

    const LayerSlotData& body() const { return processor->kitModel.patches[pad]->data.slots[0]; }

    /** The kit as its XML form, the host parameters 0..33 included. */
    juce::String kitXmlOf() const
    {
        return processor->createKitXml ({})->toString (juce::XmlElement::TextFormat().singleLine());
    }

    juce::String lastStep() const
    {
        return controller.history.undoSteps.empty() ? juce::String() : controller.history.undoSteps.back().name;
    }

    //==============================================================================
    static juce::MouseEvent event (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods,
                                   juce::Point<float> downAt, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &c, &c, now, downAt, now, clicks, at != downAt);
    }

    static juce::ModifierKeys left (int extra = 0)
    {
        return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra);
    }

    /** A press at `from`, moves to each point, release at the last one. */
    static void drag (juce::Component& c, juce::Point<float> from, std::initializer_list<juce::Point<float>> path,
                      int modifiers = 0)
    {
        c.mouseDown (event (c, from, left (modifiers), from));
        auto last = from;
        for (auto p : path)
        {
            c.mouseDrag (event (c, p, left (modifiers), from));
            last = p;
        }
        c.mouseUp (event (c, last, juce::ModifierKeys (modifiers), from));
    }

    /** The pad's hit through the processor: the left channel of Main, 0.5 s at 48 kHz. */
    std::vector<float> hit()
    {
        processor->timerCallback();
        const auto audio = render (*processor, 46, noteOn (pad, 100));
        return { audio.getReadPointer (0), audio.getReadPointer (0) + audio.getNumSamples() };
    }
};

} // namespace rmx::test
