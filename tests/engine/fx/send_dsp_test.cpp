#include <gtest/gtest.h>

#include "engine/fx/SendDsp.h"

#include <vector>

using namespace rmx;
using namespace rmx::sends;

TEST (ExactRing, IndicesWrapAtTheExactLength)
{
    ExactRing ring;
    ring.allocate (7);
    ASSERT_EQ (ring.size(), 7);
    ASSERT_EQ (ring.data.size(), 7u);

    struct Case { int i, back, before; };
    const Case cases[] = { { 3, 0, 3 }, { 3, 3, 0 }, { 3, 4, 6 }, { 0, 1, 6 }, { 0, 7, 0 }, { 6, 7, 6 }, { 2, 6, 3 } };
    for (const auto& c : cases)
        EXPECT_EQ (ring.before (c.i, c.back), c.before) << c.i << " - " << c.back;

    EXPECT_EQ (ring.after (5), 6);
    EXPECT_EQ (ring.after (6), 0);
}

TEST (ExactRing, ReadsMatchAnUnwrappedHistoryAtEveryPosition)
{
    // Written as the delay does (read behind the write index, then write there), an
    // odd and an even ring are read at every position of three passes, at every
    // delay the ring holds, against the same read of the whole history laid out flat.
    for (int length : { 7, 8 })
    {
        ExactRing ring;
        ring.allocate (length);
        std::vector<float> history;
        auto past = [&] (int age) {
            const int i = (int) history.size() - age;
            return i >= 0 ? history[(size_t) i] : 0.0f;
        };

        for (int n = 0; n < 3 * length; ++n)
        {
            const int w = ring.write;
            for (int d = 1; d + 2 <= length; ++d)
                for (float t : { 0.0f, 0.3f, 0.75f })
                {
                    // At d = 1 the newest tap is the slot about to be written: the
                    // entry from a whole ring ago.
                    const float newest = d > 1 ? past (d - 1) : past (length);
                    const float want = catmullRom (newest, past (d), past (d + 1), past (d + 2), t);
                    EXPECT_EQ (ring.readCatmullRom (w, d, t), want)
                        << "length " << length << ", write " << w << ", delay " << d << " + " << t;
                }

            const float x = (float) (n + 1) * (n % 2 == 0 ? 1.0f : -0.5f);
            ring.data[(size_t) w] = x;
            history.push_back (x);
            ring.write = ring.after (w);
        }
    }
}

TEST (ExactRing, ZerosRunAcrossTheWrap)
{
    struct Case { int write, count, writeAfter; std::vector<float> contents; };
    const Case cases[] = {
        { 5, 4, 2, { 0, 0, 3, 4, 5, 0, 0 } },      // over the end and on from the start
        { 2, 5, 0, { 1, 2, 0, 0, 0, 0, 0 } },      // up to the end exactly
        { 3, 0, 3, { 1, 2, 3, 4, 5, 6, 7 } },
        { 4, 7, 4, { 0, 0, 0, 0, 0, 0, 0 } },      // the whole ring
        { 6, 15, 0, { 0, 0, 0, 0, 0, 0, 0 } },     // more than the ring: every slot, the index moved on
    };
    for (const auto& c : cases)
    {
        ExactRing ring;
        ring.allocate (7);
        for (int i = 0; i < 7; ++i)
            ring.data[(size_t) i] = (float) (i + 1);
        ring.write = c.write;
        ring.writeZeros (c.count);
        EXPECT_EQ (ring.write, c.writeAfter) << c.write << " + " << c.count;
        EXPECT_EQ (std::vector<float> (ring.data.begin(), ring.data.end()), c.contents) << c.write << " + " << c.count;
    }
}
