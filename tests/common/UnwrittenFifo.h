#pragma once

// FIFOs (named pipes) that nothing ever writes, for tests that a reader refuses or skips
// one instead of blocking on it. A reader that does block would hang the test for good:
// while such a FIFO exists, the test that made it has a bound.

#include <juce_core/juce_core.h>

namespace rmx::test
{
/** Makes `file` a FIFO (with permission bits `mode`) that nothing writes; false when it
    cannot be made. When the test that made it has not ended 60 s later, the test program
    ends with exit code 1 and a failure that names the FIFO a reader blocked on. */
bool makeUnwrittenFifo (const juce::File& file, int mode = 0600);
}
