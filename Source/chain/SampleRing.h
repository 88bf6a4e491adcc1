#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace brivox
{
    /** A two-channel ring of samples, written one frame at a time from slot 0 on after every clear.

        Clearing costs O(1) however long the ring is, so a roll switch at 192 kHz does not have to zero
        seconds of memory inside one chunk. The ring counts the slots written since the last clear
        (saturating at its length); because writes after a clear start at slot 0 and move on one slot at a
        time, exactly the slots below that count hold data, and any other slot reads as 0, which is what a
        zeroed ring would hold. Reads therefore give bit for bit what a real clear would give. */
    class SampleRing
    {
    public:
        /** Sizes both channels and zeroes them. Allocates only when the length changes; not for the audio thread. */
        void setLength (int newLength);

        /** Forgets everything written and moves the write position back to slot 0. O(1), real-time safe. */
        void clear() noexcept
        {
            writePos = 0;
            writtenCount = 0;
        }

        int getLength() const noexcept { return length; }
        int getWritePosition() const noexcept { return writePos; }

        /** Stores one frame at the write position; the position does not move. */
        void write (float left, float right) noexcept
        {
            channels[0][(std::size_t) writePos] = left;
            channels[1][(std::size_t) writePos] = right;

            if (writePos >= writtenCount)
                writtenCount = writePos + 1;
        }

        /** Moves the write position on by one slot, wrapping at the end. */
        void advance() noexcept
        {
            if (++writePos >= length)
                writePos = 0;
        }

        /** The sample of a channel (0 left, 1 right) at a slot from 0 to length - 1; 0 if not written since the last clear. */
        float read (int channel, int slot) const noexcept
        {
            return slot < writtenCount ? channels[(std::size_t) channel][(std::size_t) slot] : 0.0f;
        }

        /** Stores n frames from the write position on and moves it past them, wrapping at the end: what n
            write and advance calls do. */
        void writeBlock (const float* left, const float* right, int n) noexcept
        {
            for (int i = 0; i < n; ++i)
            {
                channels[0][(std::size_t) writePos] = left[i];
                channels[1][(std::size_t) writePos] = right[i];

                if (writePos >= writtenCount)
                    writtenCount = writePos + 1;

                if (++writePos >= length)
                    writePos = 0;
            }
        }

        /** True when every slot has been written since the last clear (or was zeroed by setLength), so that
            no read needs the check for unwritten slots. */
        bool isFull() const noexcept { return writtenCount == length; }

        /** Linear interpolation between two neighbouring slots, all in single precision: a position below 0
            (by up to one length) counts from the end, the slot is its integer part modulo the length, and the
            weight is the distance above its floor. */
        float readInterpolated (int channel, float position) const noexcept;

        /** Both channels at one position, exactly as two readInterpolated calls give them; the slot and
            weight are worked out once. Called per sample by the delay effects. */
        void readInterpolatedPair (float position, float& left, float& right) const noexcept
        {
            readPair<false> (position, left, right);
        }

        /** readInterpolatedPair for a ring that isFull(): the same values, without the check for unwritten slots. */
        void readInterpolatedPairFromFull (float position, float& left, float& right) const noexcept
        {
            readPair<true> (position, left, right);
        }

    private:
        template <bool full>
        void readPair (float position, float& left, float& right) const noexcept
        {
            const float wrapped = position < 0.0f ? position + (float) length : position;

            // From 0 up to the length, truncation is the floor and no modulo is needed; the int holds the
            // position's whole part exactly, so slot and weight are bit for bit those of readInterpolated.
            const int whole = wrapped >= 0.0f && wrapped < (float) length ? (int) wrapped : length;

            if (whole >= length)
            {
                left = readInterpolated (0, position);
                right = readInterpolated (1, position);
                return;
            }

            const float weight = wrapped - (float) whole;
            const int next = whole + 1 < length ? whole + 1 : 0;
            const auto at = [this] (int channel, int slot) { return full ? channels[(std::size_t) channel][(std::size_t) slot] : read (channel, slot); };
            const float firstLeft = at (0, whole);
            const float firstRight = at (1, whole);
            left = firstLeft + (at (0, next) - firstLeft) * weight;
            right = firstRight + (at (1, next) - firstRight) * weight;
        }

        std::array<std::vector<float>, 2> channels;
        int length = 0;
        int writePos = 0;
        int writtenCount = 0;   // slots 0 to writtenCount - 1 hold data written since the last clear
    };
}
