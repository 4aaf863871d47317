#pragma once

namespace rmx
{

/** The processing delays of the synths at an output rate, in samples at that rate.
    Note-on delays the sample layers of a pad that plays both samples and a synth by
    these, so the two parts of the hit line up. */
struct SynthLatencies
{
    int drumModel = 0;       // the drum models' upsampler (0 when the synths run at the output rate)
    int layers[3] {};        // the "Layers" synth at oversampling factors 1, 2 and 4

    /** Control side (it designs filters): the latencies at a rate. */
    static SynthLatencies compute (double sampleRate);
};

} // namespace rmx
