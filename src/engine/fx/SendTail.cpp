/*
 * Estimates the ring-out separately for reverb and delay and returns the longer one, with host
 * values going through each effect's own paramsFrom() first.
 */
#include "engine/fx/SendTail.h"

#include <cmath>

namespace rmx
{

// Any thread.
double sendTailSeconds (const ReverbFx::Params& reverb, const DelayFx::Params& delay) noexcept
{
    const ReverbFx::Params rd;
    const DelayFx::Params dd;

    double reverbTail = 0.0;
    // Written as a negated comparison so that a NaN return level counts as audible and still gets
    // a tail.
    if (! (reverb.returnDb <= -60.0f))
        reverbTail = 1.5 * sends::finiteOr (reverb.decay, rd.decay)
                   + sends::finiteOr (reverb.preDelayMs, rd.preDelayMs) * 0.001 + 0.1;

    double delayTail = 0.0;
    if (! (delay.returnDb <= -60.0f))
    {
        const double echoMs = delayTimeMs (delay.sync, delay.division, delay.tempo,
                                           sends::finiteOr (delay.timeMs, dd.timeMs));
        // The 0.95 ceiling keeps log (f) below zero; feedback 0.5 with 500 ms echoes gives 0.5 *
        // (1 + 9.97), about 5.5 s.
        const double f = sends::clampD (sends::finiteOr (delay.feedback, dd.feedback), 0.0, 0.95);

        // -ln 0.001 / -ln f repeats until the echoes are 60 dB down, plus the first.
        delayTail = f < 0.001 ? echoMs * 0.001
                              : echoMs * 0.001 * (1.0 - 6.907755278982137 / std::log (f));
    }

    return sends::clampD (std::max (reverbTail, delayTail), 0.0, 20.0);
}

// Any thread.
double sendTailSeconds (const HostValues& host) noexcept
{
    return sendTailSeconds (ReverbFx::paramsFrom (host), DelayFx::paramsFrom (host));
}

} // namespace rmx
