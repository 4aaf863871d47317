#pragma once

#include "app/sampletools/PadExport.h"

namespace rmx
{

class RuskarProcessor;

namespace PadExport
{
    /** A snapshot of one pad of the processor's live kit, at the processor's rate and
        with its current host parameters (tempo 120). Message thread. */
    Input capture (RuskarProcessor& processor, int pad);
}

} // namespace rmx
