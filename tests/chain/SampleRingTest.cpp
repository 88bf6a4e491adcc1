/*
 * Checks a two-channel ring of samples in which cleared slots must read as zero until they are
 * written again. The first test sends the same random writes and clears to the ring and to a plain
 * model that zeroes its storage, then compares their reads; two small ones work the wrap and the
 * clear through by hand. The last two hold pair reads and block writes to the results of single
 * reads and frame-by-frame writes. The random numbers come from fixed seeds, so a failure repeats.
 */
#include "chain/SampleRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

using namespace brivox;

namespace
{
    /** The obvious ring: a clear really zeroes every slot. */
    struct ZeroingRing
    {
        std::vector<float> left, right;
        // Moved by the test itself, which stores into the vectors and then steps this modulo the
        // length.
        int writePos = 0;

        explicit ZeroingRing (int length) : left ((size_t) length, 0.0f), right ((size_t) length, 0.0f) {}

        void clear()
        {
            std::fill (left.begin(), left.end(), 0.0f);
            std::fill (right.begin(), right.end(), 0.0f);
            writePos = 0;
        }

        int length() const { return (int) left.size(); }
        const std::vector<float>& channel (int c) const { return c == 0 ? left : right; }

        // The interpolated read written out directly from its definition.
        float readInterpolated (int c, float r) const
        {
            const int n = length();
            // One added length is enough only for r of at least -n, so callers must stay within
            // that.
            if (r < 0.0f)
                r += (float) n;
            // A tiny negative r plus n can round up to n itself; the remainder turns that into
            // slot 0, and f is then 0.
            const int i0 = (int) std::trunc (r) % n;
            const float f = r - std::floor (r);
            const int i1 = (i0 + 1) % n;
            const auto& x = channel (c);
            return x[(size_t) i0] + (x[(size_t) i1] - x[(size_t) i0]) * f;
        }
    };
}

TEST (SampleRingTest, ReadsMatchARingThatReallyClears)
{
    // Random writes, reads and clears over a short ring, so it fills, wraps and is cleared often.
    constexpr int length = 37;
    SampleRing ring;
    ring.setLength (length);
    ZeroingRing reference (length);
    uint32_t state = 99u;

    auto nextUnit = [&state]
    {
        // Unsigned overflow wraps modulo 2^32. The top 24 bits over 2^24 give a value from 0 up to
        // but not including 1, which a float holds exactly.
        state = state * 1664525u + 1013904223u;
        return (double) (state >> 8) / 16777216.0;
    };

    for (int step = 0; step < 20000; ++step)
    {
        const double choice = nextUnit();

        // One step in a hundred clears and 59 write, so about 59 writes fall between clears on
        // average: enough to fill 37 slots and wrap, while some clears still come on a part-filled
        // ring.
        if (choice < 0.01)
        {
            ring.clear();
            reference.clear();
        }
        else if (choice < 0.6)
        {
            const float left = (float) nextUnit() - 0.5f;
            // At least 0.5, so a written right sample can't be mistaken for the zero of a cleared
            // slot.
            const float right = (float) nextUnit() + 0.5f;
            ring.write (left, right);
            reference.left[(size_t) reference.writePos] = left;
            reference.right[(size_t) reference.writePos] = right;
            ring.advance();
            reference.writePos = (reference.writePos + 1) % length;
        }
        else
        {
            ASSERT_EQ (ring.getWritePosition(), reference.writePos);
            // Reaches back less than 35 slots from the write position. With that at 0, the lowest
            // position is about -35, which one added length brings to 2.
            const float position = (float) reference.writePos - (float) (nextUnit() * (length - 2));

            for (int c = 0; c < 2; ++c)
            {
                ASSERT_EQ (ring.readInterpolated (c, position), reference.readInterpolated (c, position)) << "step " << step;

                for (int slot = 0; slot < length; ++slot)
                    ASSERT_EQ (ring.read (c, slot), reference.channel (c)[(size_t) slot]) << "step " << step;
            }
        }
    }
}

TEST (SampleRingTest, InterpolatesBetweenNeighboursAndWraps)
{
    SampleRing ring;
    ring.setLength (4);

    // The right channel gets the negated value, so a read from the wrong channel shows up.
    for (float value : { 1.0f, 2.0f, 3.0f, 4.0f })
    {
        ring.write (value, -value);
        ring.advance();
    }

    EXPECT_EQ (ring.getWritePosition(), 0);
    EXPECT_FLOAT_EQ (ring.readInterpolated (0, 1.25f), 2.25f);    // a quarter of the way from 2 to 3
    EXPECT_FLOAT_EQ (ring.readInterpolated (1, 1.25f), -2.25f);
    EXPECT_FLOAT_EQ (ring.readInterpolated (0, 3.5f), 2.5f);      // from the last slot (4) back round to the first (1)
    EXPECT_FLOAT_EQ (ring.readInterpolated (0, -0.5f), 2.5f);     // -0.5 counts from the end: 3.5
}

TEST (SampleRingTest, ClearMakesOldSlotsReadAsZeroUntilOverwritten)
{
    SampleRing ring;
    ring.setLength (3);

    for (int i = 0; i < 3; ++i)
    {
        ring.write (5.0f, 5.0f);
        ring.advance();
    }

    ring.clear();
    EXPECT_EQ (ring.getWritePosition(), 0);
    // Not followed by an advance: the slot at the write position must read back its new value
    // straight away.
    ring.write (7.0f, 8.0f);
    EXPECT_EQ (ring.read (0, 0), 7.0f);
    EXPECT_EQ (ring.read (1, 0), 8.0f);
    EXPECT_EQ (ring.read (0, 1), 0.0f);
    EXPECT_EQ (ring.read (0, 2), 0.0f);
}

TEST (SampleRingTest, PairReadGivesBothChannelsExactlyAsSingleReads)
{
    // Part-filled after a clear, then full, and read at positions across the whole range: below -length,
    // negative ones that round up to the length when wrapped, exact slots and fractions.
    constexpr int length = 1448;
    SampleRing ring;
    ring.setLength (length);
    ring.clear();
    uint32_t state = 7u;

    auto nextUnit = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return (double) (state >> 8) / 16777216.0;
    };

    for (int pass = 0; pass < 3; ++pass)
    {
        // The first pass writes slots 0 to 299 only, so position 299.75 blends the last written
        // slot with an empty one. The next pass adds 1448 frames, which fills the ring and leaves
        // the write position at 300 again.
        for (int i = 0; i < (pass == 0 ? 300 : length); ++i)
        {
            ring.write ((float) nextUnit() - 0.5f, (float) nextUnit() * 2.0f - 1.0f);
            ring.advance();
        }

        // Floats just below 1448 are about 0.00012 apart, so -1.0e-5 and -3.0e-5 plus the length
        // both round to 1448. The position -1451.5 is still negative, at -3.5, after one added
        // length.
        const float edges[] = { 0.0f, -0.0f, -1.0e-5f, -3.0e-5f, -1.0f, (float) length - 1.0f, (float) length - 0.25f,
                                (float) length, -(float) length + 0.5f, -(float) length - 3.5f, 299.75f, 300.0f };
        std::vector<float> positions (std::begin (edges), std::end (edges));

        for (int i = 0; i < 2000; ++i)
            positions.push_back ((float) ((nextUnit() * 2.0 - 1.0) * length));

        for (float position : positions)
        {
            float left = 0.0f, right = 0.0f;
            ring.readInterpolatedPair (position, left, right);
            const float singleLeft = ring.readInterpolated (0, position);
            const float singleRight = ring.readInterpolated (1, position);
            // Comparing bytes is stricter than ASSERT_EQ, which takes 0.0 and -0.0 as equal.
            ASSERT_EQ (std::memcmp (&left, &singleLeft, sizeof (float)), 0) << "position " << position;
            ASSERT_EQ (std::memcmp (&right, &singleRight, sizeof (float)), 0) << "position " << position;

            // Once every slot is written, the read without the check gives the same bits.
            ASSERT_EQ (ring.isFull(), pass > 0);

            if (ring.isFull())
            {
                float fullLeft = 0.0f, fullRight = 0.0f;
                ring.readInterpolatedPairFromFull (position, fullLeft, fullRight);
                ASSERT_EQ (std::memcmp (&fullLeft, &singleLeft, sizeof (float)), 0) << "position " << position;
                ASSERT_EQ (std::memcmp (&fullRight, &singleRight, sizeof (float)), 0) << "position " << position;
            }
        }
    }
}

TEST (SampleRingTest, BlockWritesAreFrameWritesInARow)
{
    // Blocks of 1 to 40 frames, across the wrap and from a clear, against the same frames one at a time:
    // the same write position, the same count of written slots, the same reads everywhere.
    constexpr int length = 97;
    SampleRing byFrame, byBlock;
    byFrame.setLength (length);
    byBlock.setLength (length);
    byFrame.clear();
    byBlock.clear();
    float left[40], right[40];
    uint32_t state = 3u;

    // Block sizes run 1 to 40 and then 1 to 20, 1030 frames in all. The first 13 blocks end at
    // slot 91, so the block of 14 is the first to cross the end: it fills slots 91 to 96, then 0
    // to 7, and leaves the write position at 8.
    for (int block = 0, n = 1; block < 60; ++block, n = n % 40 + 1)
    {
        for (int i = 0; i < n; ++i)
        {
            state = state * 1664525u + 1013904223u;
            left[i] = (float) (state >> 8) / 16777216.0f;
            right[i] = -left[i];
            byFrame.write (left[i], right[i]);
            byFrame.advance();
        }

        byBlock.writeBlock (left, right, n);
        ASSERT_EQ (byBlock.getWritePosition(), byFrame.getWritePosition()) << "block " << block;
        ASSERT_EQ (byBlock.isFull(), byFrame.isFull()) << "block " << block;

        // Slots not yet written are compared too, so a block that stores or counts too many frames
        // is caught before the ring is full.
        for (int slot = 0; slot < length; ++slot)
        {
            ASSERT_EQ (byBlock.read (0, slot), byFrame.read (0, slot)) << "block " << block << ", slot " << slot;
            ASSERT_EQ (byBlock.read (1, slot), byFrame.read (1, slot)) << "block " << block << ", slot " << slot;
        }
    }

    EXPECT_TRUE (byBlock.isFull());
}
