// The synth latencies the engine delays Both pads' samples by match the delay the
// synths' resampling filters really have.

#include "dsp/DspMath.h"
#include "dsp/Oversampling.h"
#include "engine/synth/SynthLatency.h"
#include "engine/synth/SynthRate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace rmx;

namespace
{
    // Delay at 1 kHz, in output samples, of upsampling a sine from rate/D to rate
    // (input sample k taken to sit at output sample k x D).
    double measuredUpsamplerDelay (double rate)
    {
        const int d = synthDivisorFor (rate);
        const double low = rate / d;
        Interpolator up;
        up.setDesign (OversamplingDesign::shared (low, d, 120.0));

        using rmx::dsp::pi;
        const int n = 8192;
        std::vector<float> in ((size_t) n), out ((size_t) n * (size_t) d);
        for (int k = 0; k < n; ++k)
            in[(size_t) k] = (float) std::sin (2.0 * pi * 1000.0 * k / low);
        up.process (in.data(), out.data(), n);

        const double w = 2.0 * pi * 1000.0 / rate;
        double s = 0.0, c = 0.0;
        for (int j = n * d / 2; j < n * d; ++j)
        {
            s += out[(size_t) j] * std::sin (w * j);
            c += out[(size_t) j] * std::cos (w * j);
        }
        return std::atan2 (-c, s) / w;
    }

    // Delay at 1 kHz, in samples of the synth rate f, of the "Layers" synth's own
    // decimator from factor x f down to f.
    double measuredDecimatorDelay (double f, int factor)
    {
        Decimator down;
        down.setDesign (OversamplingDesign::shared (f, factor, 120.0));

        using rmx::dsp::pi;
        const int n = 8192;
        std::vector<float> in ((size_t) n * (size_t) factor), out ((size_t) n);
        for (size_t k = 0; k < in.size(); ++k)
            in[k] = (float) std::sin (2.0 * pi * 1000.0 * (double) k / (f * factor));
        down.process (in.data(), out.data(), n);

        const double w = 2.0 * pi * 1000.0 / f;
        double s = 0.0, c = 0.0;
        for (int j = n / 2; j < n; ++j)
        {
            s += out[(size_t) j] * std::sin (w * j);
            c += out[(size_t) j] * std::cos (w * j);
        }
        return std::atan2 (-c, s) / w;
    }
}

TEST (SynthLatency, NoneWhileTheSynthsRunAtTheOutputRate)
{
    for (double rate : { 22050.0, 44100.0, 48000.0, 87758.0 })
    {
        const auto l = SynthLatencies::compute (rate);
        EXPECT_EQ (l.drumModel, 0) << rate;
        EXPECT_EQ (l.layers[0], 0) << rate;
        EXPECT_GE (l.layers[2], l.layers[1]) << rate;
        EXPECT_GT (l.layers[1], 0) << rate;
    }
}

TEST (SynthLatency, DrumModelLatencyMatchesTheUpsamplerDelay)
{
    for (double rate : { 88200.0, 96000.0, 192000.0, 384000.0 })
    {
        const int d = synthDivisorFor (rate);
        const auto l = SynthLatencies::compute (rate);
        EXPECT_NEAR (l.drumModel, measuredUpsamplerDelay (rate), 0.75) << rate;
        EXPECT_EQ (l.layers[0], l.drumModel) << rate;
        EXPECT_EQ ((l.layers[1] - l.drumModel) % d, 0) << rate;   // whole samples of the synth rate
    }
}

TEST (SynthLatency, LayersLatencyMatchesTheSynthsDecimators)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const int d = synthDivisorFor (rate);
        const double f = synthRateFor (rate);
        const auto l = SynthLatencies::compute (rate);
        EXPECT_NEAR ((l.layers[1] - l.drumModel) / d, measuredDecimatorDelay (f, 2), 0.75) << rate;
        EXPECT_NEAR ((l.layers[2] - l.drumModel) / d, measuredDecimatorDelay (f, 4), 0.75) << rate;
    }
}
