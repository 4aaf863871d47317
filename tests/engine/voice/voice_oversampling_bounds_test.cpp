#include <gtest/gtest.h>

#include "engine/synth/SynthRate.h"
#include "engine/voice/Voice.h"

#include <memory>
#include <vector>

using namespace rmx;

TEST (VoiceOversamplingBounds, EveryDesignAVoiceTakesFitsItsStatesAtEveryRate)
{
    // The voice's upsamplers and its "Layers" synth's up- and down-samplers have room
    // for the 120 dB designs only. Every design they can be given, for output rates
    // from 8 kHz to 384 kHz: a dense sweep, the usual rates, and the edges where the
    // synth divisor changes and where the pass band meets 20 kHz.
    std::vector<double> rates { 8000.0, 11025.0, 22050.0, 44100.0, 44101.0, 44102.0, 48000.0, 87758.9,
                                87759.0, 88200.0, 96000.0, 175517.9, 175518.0, 176400.0, 192000.0,
                                351035.9, 351036.0, 352800.0, 384000.0 };
    for (double r = 8000.0; r <= 384000.0; r += 250.0)
        rates.push_back (r);

    for (double rate : rates)
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        const double synthRate = synthRateFor (rate);
        for (int factor : { 1, 2, 4 })
        {
            const auto d = OversamplingDesign::make (synthRate, factor, 120.0);
            EXPECT_TRUE (Interpolator120UpTo4::fits (d)) << "x" << factor;
            EXPECT_TRUE (Decimator120UpTo4::fits (d)) << "x" << factor;
        }
        EXPECT_TRUE (Interpolator120UpTo8::fits (OversamplingDesign::make (synthRate, synthDivisorFor (rate), 120.0)));
    }

    // And preparing takes them without complaint at the usual rates and the extremes.
    auto voice = std::make_unique<Voice>();
    for (double rate : { 8000.0, 44100.0, 96000.0, 192000.0, 384000.0 })
        EXPECT_NO_THROW (voice->prepare (rate, nullptr));
}
