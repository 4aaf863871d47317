#include "engine/synth/SynthLatency.h"

#include "dsp/Oversampling.h"
#include "engine/synth/SynthRate.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

namespace rmx
{

namespace
{
    using dsp::twoPi;

    // Group delay at 1 kHz of one half-band stage running at rate m, in samples of
    // the chain's low rate f, from the numerical derivative of its phase.
    double stageDelay (const HalfbandCoefficients& stage, double m, double f)
    {
        const double omega = twoPi * 1000.0 / m;
        const double delta = dsp::wrapToPi (stagePhase (stage, omega + 0.00001) - stagePhase (stage, omega - 0.00001));

        return -delta / 0.00002 * f / m;
    }
}

SynthLatencies SynthLatencies::compute (double rate)
{
    SynthLatencies result;
    const int divisor = synthDivisorFor (rate);
    const double synthRate = synthRateFor (rate);

    if (divisor > 1)
    {
        const auto design = OversamplingDesign::make (synthRate, divisor, 120.0);
        double g = 0.0;

        for (int s = 0; s < design.numStages; ++s)
            g += stageDelay (design.stages[s], synthRate * (double) (design.factor >> s), synthRate);

        result.drumModel = dsp::roundHalfAway ((divisor - 1) + divisor * g);
    }

    // The decimators of the "Layers" synth: a x2 chain of one stage at 2f and a x4
    // chain of two stages at 4f and 2f, each for 120 dB with the pass band up to p.
    const double f = synthRate;
    const double p = std::min (0.4535 * f, 20000.0);
    const auto stageAt2 = HalfbandCoefficients::design (120.0, 0.5 - p / f);
    const auto stageAt4 = HalfbandCoefficients::design (120.0, 0.5 - p / (2.0 * f));

    const double g2 = stageDelay (stageAt2, 2.0 * f, f);
    const double g4 = stageDelay (stageAt4, 4.0 * f, f) + stageDelay (stageAt2, 2.0 * f, f);

    result.layers[0] = result.drumModel;
    result.layers[1] = result.drumModel + divisor * dsp::roundHalfAway (g2);
    result.layers[2] = result.drumModel + divisor * dsp::roundHalfAway (g4);
    return result;
}

} // namespace rmx
