#include "chain/Stutter.h"

#include "roll/NoteTables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace brivox
{
    namespace
    {
        /** The window test, fmod (beat, cycle) >= cycle - 1, with the same result for every beat. For a cycle
            of a power of two beats (2, 4 and 8 are the ones rolled) the remainder is worked out without the
            library call: the division and the product are exact in binary, and so is the difference, since
            the true remainder is representable. Other cycles, and beats out of the usual range, use fmod. */
        struct RepeatWindow
        {
            explicit RepeatWindow (int cycleBeats) noexcept
                : cycle ((double) cycleBeats),
                  inverseCycle (1.0 / (double) cycleBeats),
                  powerOfTwo (cycleBeats > 0 && (cycleBeats & (cycleBeats - 1)) == 0)
            {
            }

            bool contains (double beat) const noexcept
            {
                if (powerOfTwo && beat >= 0.0 && beat < 1.0e15)
                {
                    const double wholeCycles = (double) (int64_t) (beat * inverseCycle);
                    return beat - wholeCycles * cycle >= cycle - 1.0;
                }

                return std::fmod (beat, cycle) >= cycle - 1.0;
            }

            const double cycle, inverseCycle;
            const bool powerOfTwo;
        };
    }

    void Stutter::prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        const int length = (int) (ringSeconds * sampleRate) + 4;
        stutterRecord.setLength (length);
        savedLeft.assign ((size_t) length, 0.0f);
        savedRight.assign ((size_t) length, 0.0f);
        fadeLength = std::max ((int) (0.002 * sampleRate), 8);
        reset();
        beatPosition = 0.0;
    }

    void Stutter::reset() noexcept
    {
        stutterRecord.clear();
        sliceLength = 0;
        sliceStart = 0;
        savedCount = 0;
        nextSaveSlot = 0;
        slicePos = 0;
        sliceCaptured = false;
        stutterGain = 0.0f;
    }

    void Stutter::record (float left, float right) noexcept
    {
        if (savedCount < sliceLength && stutterRecord.getWritePosition() == nextSaveSlot)
        {
            savedLeft[(size_t) savedCount] = stutterRecord.read (0, nextSaveSlot);
            savedRight[(size_t) savedCount] = stutterRecord.read (1, nextSaveSlot);
            ++savedCount;

            if (++nextSaveSlot >= stutterRecord.getLength())
                nextSaveSlot = 0;
        }

        stutterRecord.write (left, right);
        stutterRecord.advance();
    }

    float Stutter::sliceSample (int channel, int k) const noexcept
    {
        if (k < savedCount)
            return channel == 0 ? savedLeft[(size_t) k] : savedRight[(size_t) k];

        const int ringLength = stutterRecord.getLength();
        const int slot = sliceStart + k;
        return stutterRecord.read (channel, slot >= ringLength ? slot - ringLength : slot);
    }

    void Stutter::grabSlice (const Roll& roll, double bpm) noexcept
    {
        const int ringLength = stutterRecord.getLength();
        const double beats = noteValueAt (stutterSliceTable, roll.stutterSliceIndex).beats;
        const double wanted = std::trunc (beats * 60.0 / bpm * sampleRate);
        const int shortest = 4 * fadeLength;   // keeps a flat top of at least two fades
        sliceLength = wanted < (double) shortest ? shortest : (int) std::min (wanted, (double) (ringLength - 4));

        // The last sliceLength recorded samples, oldest first; the current one, just recorded, comes last.
        // They stay in the ring until it comes round to them again (see record).
        sliceStart = stutterRecord.getWritePosition() - sliceLength;

        if (sliceStart < 0)
            sliceStart += ringLength;

        savedCount = 0;
        nextSaveSlot = sliceStart;
    }

    template <typename Math>
    void Stutter::process (const EffectChunk& chunk) noexcept
    {
        const auto& [left, right, numSamples, roll, bpm] = chunk;

        if (stutterRecord.getLength() == 0)
            return;

        const double beatIncrement = (bpm / 60.0) / sampleRate;
        const RepeatWindow window (roll.stutterEveryBeats);
        const float gainStep = 1.0f / (float) fadeLength;
        const float fade = (float) fadeLength;

        for (int i = 0; i < numSamples; ++i)
        {
            record (left[i], right[i]);

            // The repeat plays in the last beat of every cycle.
            if (window.contains (beatPosition))
            {
                if (! sliceCaptured)
                {
                    grabSlice (roll, bpm);
                    slicePos = 0;
                    sliceCaptured = true;
                }

                stutterGain = std::min (stutterGain + gainStep, 1.0f);
            }
            else
            {
                sliceCaptured = false;
                stutterGain = std::max (stutterGain - gainStep, 0.0f);
            }

            if (stutterGain > 0.0f && sliceLength > 0)
            {
                // A trapezoid over each pass: silent first and last samples, so the loop point cannot click.
                const int k = slicePos;
                const int fromEdge = std::min (k, sliceLength - 1 - k);
                const float edge = std::min ((float) fromEdge / fade, 1.0f);
                left[i] = edge * sliceSample (0, k) * stutterGain + (1.0f - stutterGain) * left[i];
                right[i] = edge * sliceSample (1, k) * stutterGain + (1.0f - stutterGain) * right[i];

                if (++slicePos >= sliceLength)
                    slicePos = 0;
            }

            beatPosition += beatIncrement;
        }

        beatPosition = std::fmod (beatPosition, beatWrap);
    }

    void Stutter::advance (const EffectChunk& chunk, bool processed) noexcept
    {
        // A processed chunk was recorded and counted as it played.
        if (processed || stutterRecord.getLength() == 0)
            return;

        const double beatIncrement = (chunk.bpm / 60.0) / sampleRate;

        for (int i = 0; i < chunk.numSamples; ++i)
        {
            record (chunk.left[i], chunk.right[i]);
            beatPosition += beatIncrement;
        }

        beatPosition = std::fmod (beatPosition, beatWrap);
    }

    template void Stutter::process<ChainMath> (const EffectChunk&) noexcept;
    template void Stutter::process<LibraryMath> (const EffectChunk&) noexcept;
}
