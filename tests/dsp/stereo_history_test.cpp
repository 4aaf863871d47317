#include <gtest/gtest.h>

#include "dsp/StereoHistory.h"

#include <cstring>
#include <deque>
#include <vector>

using rmx::dsp::StereoHistory;

// The history skips writing +0 over a history of +0; whatever it reads back must be
// what a plain ring of the last `length` samples holds, sample for sample and bit
// for bit, after silence that starts, ends or sits between sounds mid-history, and
// with -0 and tiny values, which are not +0.
TEST (StereoHistory, ReadsBackTheLastSamplesBitForBitThroughSilence)
{
    constexpr int length = StereoHistory::length;
    const float sound = 0.25f, negZero = -0.0f, tiny = 1.0e-38f;

    struct Chunk { float left, right; int n; };
    const std::vector<std::vector<Chunk>> cases {
        { { 0.0f, 0.0f, 256 }, { 0.0f, 0.0f, 256 } },                                  // silence only
        { { sound, sound, 256 }, { 0.0f, 0.0f, 100 }, { 0.0f, 0.0f, 100 } },           // sound fading from view
        { { sound, sound, 64 }, { 0.0f, 0.0f, 256 }, { 0.0f, 0.0f, 64 }, { sound, 0.0f, 3 } },
        { { 0.0f, 0.0f, 256 }, { 0.0f, 0.0f, 37 }, { 0.0f, sound, 5 }, { 0.0f, 0.0f, 256 } },
        { { negZero, negZero, 256 }, { 0.0f, 0.0f, 128 } },                            // -0 is kept
        { { 0.0f, 0.0f, 256 }, { tiny, 0.0f, 1 }, { 0.0f, 0.0f, 200 } },
        { { sound, sound, 37 }, { tiny, tiny, 300 }, { negZero, 0.0f, 5 }, { sound, 0.0f, 255 } },  // longer than the history
    };

    for (size_t c = 0; c < cases.size(); ++c)
    {
        StereoHistory history;
        std::deque<float> refLeft ((size_t) length, 0.0f), refRight ((size_t) length, 0.0f);

        for (const auto& chunk : cases[c])
        {
            const std::vector<float> l ((size_t) chunk.n, chunk.left), r ((size_t) chunk.n, chunk.right);
            history.append (l.data(), r.data(), chunk.n);

            for (int i = 0; i < chunk.n; ++i)
            {
                refLeft.pop_front();
                refLeft.push_back (l[(size_t) i]);
                refRight.pop_front();
                refRight.push_back (r[(size_t) i]);
            }

            std::vector<float> outLeft ((size_t) length), outRight ((size_t) length);
            history.copyOldestFirst (outLeft.data(), outRight.data());
            const std::vector<float> wantLeft (refLeft.begin(), refLeft.end()), wantRight (refRight.begin(), refRight.end());
            EXPECT_EQ (0, std::memcmp (outLeft.data(), wantLeft.data(), sizeof (float) * (size_t) length)) << "case " << c;
            EXPECT_EQ (0, std::memcmp (outRight.data(), wantRight.data(), sizeof (float) * (size_t) length)) << "case " << c;
        }
    }
}
