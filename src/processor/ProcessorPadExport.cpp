/*
 * The member call goes through the free function, which hands the processor's own kit state,
 * model, sample rate and host values to the exporter.
 */
#include "processor/ProcessorPadExport.h"

#include "processor/PluginProcessor.h"

namespace rmx::PadExport
{

Input capture (RuskarProcessor& processor, int pad)
{
    return capture (processor.kitState, processor.kitModel, processor.sampleRate.load(),
                    processor.readHostValues(), pad);
}

} // namespace rmx::PadExport

namespace rmx
{

PadExport::Input RuskarProcessor::capturePadForExport (int pad)
{
    return PadExport::capture (*this, pad);
}

} // namespace rmx
