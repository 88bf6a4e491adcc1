#pragma once

#include "chain/ChainMath.h"
#include "chain/EffectChunk.h"
#include "chain/SampleRing.h"
#include "roll/Roll.h"

#include <vector>

namespace brivox
{
    /** STUTTER: loops the last note value of audio during the last beat of every cycle. */
    class Stutter
    {
    public:
        static constexpr EffectId id = EffectId::stutter;

        static constexpr double ringSeconds = 3.0;
        static constexpr double beatWrap = 4096.0;   // a multiple of every cycle length, so windows stay put

        void prepare (double sampleRate);       // sizes the ring and slice; beat position to 0
        void reset() noexcept;                  // ring, slice and counters; the beat position keeps running; O(1)
        void applyRoll (const Roll&) noexcept {}   // takes its settings from the roll in each chunk
        /** One chunk in place. Math is the set of per-sample functions: ChainMath, or LibraryMath for the
            tests' exact renders with the C library's calls. */
        template <typename Math = ChainMath>
        void process (const EffectChunk& chunk) noexcept;
        /** After every chunk: one that STUTTER did not process is still recorded, and the beat position moves on. */
        void advance (const EffectChunk& chunk, bool processed) noexcept;

        /** Beats counted since the last preparation, 0 to 4096. */
        double getBeatPosition() const noexcept { return beatPosition; }
        /** Length in samples of the slice grabbed last (0 after a reset). */
        int getSliceLength() const noexcept { return sliceLength; }
        /** The edge fade in samples: 2 ms, at least 8. */
        int getFadeLength() const noexcept { return fadeLength; }

    private:
        void grabSlice (const Roll& roll, double bpm) noexcept;
        /** Records one frame; a slot of the slice that is about to be overwritten is saved first. */
        void record (float left, float right) noexcept;
        /** Sample k of the slice as it was grabbed, from the saved copy or from the ring. */
        float sliceSample (int channel, int k) const noexcept;

        SampleRing stutterRecord;   // its write position is the stutter's
        // The slice stays where the ring recorded it, so grabbing it costs nothing however long it is. Only
        // once the ring comes round to the slice's first slot again, while the slice may still play, does
        // each slot go to the saved copy just before it is overwritten, one per recorded frame: slice samples
        // 0 to savedCount - 1 are then read from the copy, the rest from the ring, bit for bit what a copy
        // made at the grab would hold. Needs no clearing: after a reset sliceLength and stutterGain are 0,
        // and the gain can only rise inside a window, whose first sample grabs a new slice.
        std::vector<float> savedLeft, savedRight;
        double sampleRate = 44100.0;
        int fadeLength = 8;
        int sliceLength = 0;
        int sliceStart = 0;         // ring slot of slice sample 0
        int savedCount = 0;         // slice samples saved so far, from sample 0 on
        int nextSaveSlot = 0;       // ring slot of slice sample savedCount
        int slicePos = 0;           // samples played since the grab, kept modulo sliceLength
        bool sliceCaptured = false;
        float stutterGain = 0.0f;   // 0 live, 1 repeat
        double beatPosition = 0.0;
    };
}
