#pragma once

#include "engine/fx/DelayFx.h"
#include "engine/fx/ReverbFx.h"

namespace rmx
{

/** How long the send effects ring on after the last note, in seconds (0 .. 20):
    the longer of the reverb's tail (1.5 x its decay plus the pre-delay and 0.1 s)
    and the delay's (the echo time times the number of repeats until the echoes
    have fallen by 60 dB), an effect whose return is -60 dB or less counting 0.
    The plug-in reports it to the host as its tail length. Any thread; pure.
*/
double sendTailSeconds (const ReverbFx::Params& reverb, const DelayFx::Params& delay) noexcept;

/** The same for the reverb and delay groups (and tempo) of a block's host values. */
double sendTailSeconds (const HostValues& host) noexcept;

} // namespace rmx
