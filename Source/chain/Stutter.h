#pragma once

#include "chain/SampleRing.h"
#include "engine/Roll.h"

#include <vector>

/** STUTTER: loops the last note value of audio during the last beat of every cycle. */
class Stutter
{
public:
    static constexpr double ringSeconds = 3.0;
    static constexpr double beatWrap = 4096.0;   // a multiple of every cycle length, so windows stay put

    void prepare (double sampleRate);       // sizes the ring and slice; beat position to 0
    void reset() noexcept;                  // ring, slice and counters; the beat position keeps running; O(1)
    void process (float* left, float* right, int numSamples, const Roll& roll, double bpm) noexcept;
    /** While STUTTER is off the ring still records and the beat position still advances. */
    void advanceWhileOff (const float* left, const float* right, int numSamples, double bpm) noexcept;

    /** Beats counted since the last preparation, 0 to 4096. */
    double getBeatPosition() const noexcept { return beatPosition; }
    /** Length in samples of the slice grabbed last (0 after a reset). */
    int getSliceLength() const noexcept { return sliceLength; }
    /** The edge fade in samples: 2 ms, at least 8. */
    int getFadeLength() const noexcept { return fadeLength; }

private:
    void grabSlice (const Roll& roll, double bpm) noexcept;

    SampleRing stutterRecord;   // its write position is the stutter's
    // Needs no clearing: after a reset sliceLength and stutterGain are 0, and the gain can only rise
    // inside a window, whose first sample grabs a new slice; only slots below sliceLength are ever read.
    std::vector<float> sliceLeft, sliceRight;
    double sampleRate = 44100.0;
    int fadeLength = 8;
    int sliceLength = 0;
    int slicePos = 0;           // samples played since the grab, kept modulo sliceLength
    bool sliceCaptured = false;
    float stutterGain = 0.0f;   // 0 live, 1 repeat
    double beatPosition = 0.0;
};
