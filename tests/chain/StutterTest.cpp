#include "EffectTestSupport.h"

#include "roll/NoteTables.h"

#include <gtest/gtest.h>

using namespace brivox;

using namespace effecttest;

namespace
{
    constexpr double sampleRate = 44100.0;

    Roll stutterRoll (int sliceIndex, int everyBeats)
    {
        auto roll = soloRoll (EffectId::stutter);
        roll.stutterSliceIndex = sliceIndex;
        roll.stutterEveryBeats = everyBeats;
        return roll;
    }

    /** A slow ramp: every sample differs from every earlier one, so a repeat always shows. */
    Stereo ramp (size_t length)
    {
        Stereo signal (length);

        for (size_t n = 0; n < length; ++n)
        {
            signal.left[n] = (float) ((double) (n + 1) * 1e-6);
            signal.right[n] = -signal.left[n];
        }

        return signal;
    }

    /** Index ranges [first, last] in which the output differs from the input. */
    std::vector<std::pair<size_t, size_t>> changedSpans (const Stereo& input, const Stereo& output)
    {
        std::vector<std::pair<size_t, size_t>> spans;

        for (size_t n = 0; n < input.size(); ++n)
        {
            if (output.left[n] == input.left[n])
                continue;

            if (! spans.empty() && spans.back().second + 1 == n)
                spans.back().second = n;
            else
                spans.emplace_back (n, n);
        }

        return spans;
    }
}

TEST (StutterTest, RepeatsInTheLastBeatOfEveryCycle)
{
    // 4 beats at 120 bpm: the repeat takes 1.5 s to 2.0 s of every 2 s (66150 to 88200 samples), and the
    // crossfade back to the live signal lasts F = 88 samples after the window.
    const auto roll = stutterRoll (1, 4);
    auto driver = preparedDriver<Stutter> (sampleRate, roll);
    const auto input = ramp (samplesFor (4.5, sampleRate));
    const auto output = render (*driver, input, roll, 120.0);
    const auto spans = changedSpans (input, output);

    ASSERT_EQ (spans.size(), 2u);

    for (size_t cycle = 0; cycle < 2; ++cycle)
    {
        const double start = 66150.0 + 88200.0 * (double) cycle;
        EXPECT_NEAR ((double) spans[cycle].first, start, 1.0) << "cycle " << cycle;
        EXPECT_NEAR ((double) spans[cycle].second, start + 22050.0 + 88.0 - 1.0, 2.0) << "cycle " << cycle;
    }
}

TEST (StutterTest, SixteenthAt120BpmLoopsA5512SampleSliceWithEdgeFades)
{
    // w = trunc (0.25 x 0.5 x 44100) = 5512 samples; F = trunc (0.002 x 44100) = 88.
    const auto roll = stutterRoll (1, 2);   // window from 0.5 s (22050 samples) to 1.0 s
    auto driver = preparedDriver<Stutter> (sampleRate, roll);
    const auto input = ramp (samplesFor (1.0, sampleRate));
    const auto output = render (*driver, input, roll, 120.0);

    EXPECT_EQ (driver->effect.getSliceLength(), 5512);
    EXPECT_EQ (driver->effect.getFadeLength(), 88);

    const auto spans = changedSpans (input, output);
    ASSERT_FALSE (spans.empty());
    const size_t start = spans.front().first;   // the sample that grabbed the slice, which ends with it
    EXPECT_NEAR ((double) start, 22050.0, 1.0);

    // After the fade-in (gain 1) every sample is the edge envelope times the slice, looping every 5512.
    for (size_t n = start + 200; n < output.size(); ++n)
    {
        const int k = (int) ((n - start) % 5512);
        const double edge = std::min ((double) std::min (k, 5511 - k) / 88.0, 1.0);
        const double sliced = input.left[start - 5511 + (size_t) k];
        ASSERT_NEAR (output.left[n], edge * sliced, 1e-6 * std::abs (sliced)) << n;
        ASSERT_NEAR (output.right[n], -edge * sliced, 1e-6 * std::abs (sliced)) << n;

        if (k == 0 || k == 5511)
        {
            ASSERT_EQ (output.left[n], 0.0f) << "pass edge at " << n;   // the loop point is silent
            ASSERT_EQ (output.right[n], 0.0f) << "pass edge at " << n;
        }
    }
}

TEST (StutterTest, VeryHighTempoKeepsTheSliceAtFourFades)
{
    // "1/32" at 1000 bpm wants trunc (0.125 x 0.06 x 44100) = 330 samples, below 4 F = 352.
    const auto roll = stutterRoll (0, 2);   // a beat is 2646 samples: the window starts there
    auto driver = preparedDriver<Stutter> (sampleRate, roll);
    const auto input = ramp (5000);
    const auto output = render (*driver, input, roll, 1000.0);

    EXPECT_EQ (driver->effect.getSliceLength(), 352);

    for (size_t n = 3000; n + 352 < 5000; ++n)
        ASSERT_EQ (output.left[n], output.left[n + 352]) << n;

    EXPECT_NE (output.left[3000], output.left[3330]);
}

TEST (StutterTest, BeatPositionRunsWhileOffAndWraps)
{
    Stutter stutter;
    stutter.prepare (sampleRate);
    std::vector<float> left (32), right (32);
    const Roll roll;

    for (int chunk = 0; chunk < 1000; ++chunk)
        stutter.advance ({ left.data(), right.data(), 32, roll, 120.0 }, false);

    EXPECT_NEAR (stutter.getBeatPosition(), 32000.0 * 2.0 / sampleRate, 1e-9);
    stutter.reset();
    EXPECT_NEAR (stutter.getBeatPosition(), 32000.0 * 2.0 / sampleRate, 1e-9);

    // 4096 beats at 999 bpm take about 10.9 minutes; the position comes back below 4096.
    for (int chunk = 0; chunk < 1000000; ++chunk)
        stutter.advance ({ left.data(), right.data(), 32, roll, 999.0 }, false);

    const double beats = 32000.0 * 2.0 / sampleRate + 32.0e6 * 999.0 / 60.0 / sampleRate;
    EXPECT_NEAR (stutter.getBeatPosition(), std::fmod (beats, 4096.0), 1e-6);
    EXPECT_LT (stutter.getBeatPosition(), 4096.0);
}

TEST (StutterTest, ResetGivesWhatAReallyClearedRingGives)
{
    // Fill the ring and the slice (an "1/8" slice at 60 bpm, 22050 samples), reset in the middle of a
    // window so the very next sample grabs a fresh "1/32" slice mostly from slots not written since the
    // reset, then run on for more than a ring length. The twin ran the same time on silence, so its
    // beat position matches and its memories only ever held real zeros.
    constexpr double bpm = 60.0;   // a beat is 1 s: windows at 1-2 s, 3-4 s, 5-6 s, ...
    const auto before = stutterRoll (2, 2);
    const auto after = stutterRoll (0, 2);
    const size_t fill = samplesFor (3.95, sampleRate);
    const auto probe = noise (samplesFor (4.5, sampleRate), 0.7f, 555u);

    auto used = preparedDriver<Stutter> (sampleRate, before);
    render (*used, noise (fill), before, bpm);
    EXPECT_EQ (used->effect.getSliceLength(), 22050);
    used->reset();

    auto clean = preparedDriver<Stutter> (sampleRate, before);
    render (*clean, silence (fill), before, bpm);
    clean->reset();

    const auto output = render (*used, probe, after, bpm);
    EXPECT_EQ (used->effect.getSliceLength(), 5512);
    EXPECT_TRUE (output == render (*clean, probe, after, bpm));

    // Right after the reset the repeat is of silence, not of the audio before it.
    EXPECT_LT (rms (output.left, 200, 2000), 1e-3 * rms (probe.left, 200, 2000));
}

namespace
{
    /** STUTTER as its rules read, with the slice copied out of the record ring in one go at the first
        sample of each window: the reference for the stutter that leaves the slice in the ring. */
    struct CopyingStutter
    {
        explicit CopyingStutter (double rate)
            : sampleRate (rate),
              ringLength ((int) (3.0 * rate) + 4),
              fade (std::max ((int) (0.002 * rate), 8)),
              ringLeft ((size_t) ringLength), ringRight ((size_t) ringLength),
              sliceLeft ((size_t) ringLength), sliceRight ((size_t) ringLength)
        {
        }

        void reset()
        {
            std::fill (ringLeft.begin(), ringLeft.end(), 0.0f);
            std::fill (ringRight.begin(), ringRight.end(), 0.0f);
            writePos = sliceLength = slicePos = 0;
            captured = false;
            gain = 0.0f;
        }

        void run (float* left, float* right, int n, const Roll& roll, double bpm, bool on)
        {
            const double increment = (bpm / 60.0) / sampleRate;
            const double cycle = (double) roll.stutterEveryBeats;

            for (int i = 0; i < n; ++i)
            {
                ringLeft[(size_t) writePos] = left[i];
                ringRight[(size_t) writePos] = right[i];
                writePos = (writePos + 1) % ringLength;

                if (on)
                {
                    if (std::fmod (beat, cycle) >= cycle - 1.0)
                    {
                        if (! captured)
                        {
                            const double beats = stutterSliceTable[(size_t) roll.stutterSliceIndex].beats;
                            const double wanted = std::trunc (beats * 60.0 / bpm * sampleRate);
                            sliceLength = wanted < 4.0 * fade ? 4 * fade : (int) std::min (wanted, (double) (ringLength - 4));

                            for (int j = 0; j < sliceLength; ++j)
                            {
                                const auto q = (size_t) (((writePos - sliceLength + j) % ringLength + ringLength) % ringLength);
                                sliceLeft[(size_t) j] = ringLeft[q];
                                sliceRight[(size_t) j] = ringRight[q];
                            }

                            slicePos = 0;
                            captured = true;
                        }

                        gain = std::min (gain + 1.0f / (float) fade, 1.0f);
                    }
                    else
                    {
                        captured = false;
                        gain = std::max (gain - 1.0f / (float) fade, 0.0f);
                    }

                    if (gain > 0.0f)
                    {
                        const int k = slicePos % sliceLength;
                        const float edge = std::min ((float) std::min (k, sliceLength - 1 - k) / (float) fade, 1.0f);
                        left[i] = edge * sliceLeft[(size_t) k] * gain + (1.0f - gain) * left[i];
                        right[i] = edge * sliceRight[(size_t) k] * gain + (1.0f - gain) * right[i];
                        ++slicePos;
                    }
                }

                beat += increment;
            }

            beat = std::fmod (beat, 4096.0);
        }

        double sampleRate;
        int ringLength, fade;
        std::vector<float> ringLeft, ringRight, sliceLeft, sliceRight;
        int writePos = 0, sliceLength = 0, slicePos = 0;
        bool captured = false;
        float gain = 0.0f;
        double beat = 0.0;
    };
}

TEST (StutterTest, LeavingTheSliceInTheRingGivesWhatACopyMadeAtTheGrabGives)
{
    // Each case runs a stutter and the copying reference side by side, chunk by chunk, over noise. The
    // slow ones keep a long slice playing while the ring comes round and overwrites where it was recorded;
    // a cycle of one beat repeats one slice for ever; STUTTER may go off and on again in the middle of a
    // repeat (the ring keeps recording meanwhile), and a reset may land in the middle of a window.
    struct Case
    {
        const char* name;
        double rate;
        double bpm;
        int sliceIndex;
        int everyBeats;
        double seconds;
        int offFromChunk, offToChunk;   // STUTTER off for the chunks in [from, to)
        int resetAtChunk;               // -1 for none
    };

    const Case cases[] = {
        { "1/16 every 4 beats at 120 bpm", 44100.0, 120.0, 1, 4, 4.5, 0, 0, -1 },
        { "1/8 every 2 beats at 21 bpm, ring overwrites the slice as it plays", 44100.0, 21.0, 2, 2, 12.0, 0, 0, -1 },
        { "1/8 every beat at 25 bpm, on after 0.6 s: one slice for ever", 8000.0, 25.0, 2, 1, 14.0, 0, 150, -1 },
        { "off and on again in the middle of a repeat, while the ring overwrites the slice", 48000.0, 21.0, 2, 2, 7.0, 5250, 7500, -1 },
        { "reset in the middle of a window", 44100.0, 60.0, 2, 2, 6.0, 0, 0, 1500 },
        { "1/32 at 900 bpm, four fades long, at 96 kHz", 96000.0, 900.0, 0, 2, 1.5, 0, 0, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto roll = stutterRoll (c.sliceIndex, c.everyBeats);
        auto stutter = std::make_unique<Stutter>();
        stutter->prepare (c.rate);
        auto reference = std::make_unique<CopyingStutter> (c.rate);
        const auto input = noise (samplesFor (c.seconds, c.rate), 0.8f, 77u);
        auto output = input;
        auto expected = input;

        for (int chunk = 0; (size_t) chunk * 32 < input.size(); ++chunk)
        {
            const auto start = (size_t) chunk * 32;
            const int n = (int) std::min ((size_t) 32, input.size() - start);
            const bool on = chunk < c.offFromChunk || chunk >= c.offToChunk;

            if (chunk == c.resetAtChunk)
            {
                stutter->reset();
                reference->reset();
            }

            const EffectChunk effectChunk { output.left.data() + start, output.right.data() + start, n, roll, c.bpm };

            if (on)
                stutter->process (effectChunk);

            stutter->advance (effectChunk, on);

            reference->run (expected.left.data() + start, expected.right.data() + start, n, roll, c.bpm, on);
        }

        EXPECT_FALSE (output == input);   // the repeats are there
        ASSERT_EQ (output.left, expected.left);
        ASSERT_EQ (output.right, expected.right);
    }
}
