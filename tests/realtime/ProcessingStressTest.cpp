#include "realtime/RealtimeTestSupport.h"

#include <gtest/gtest.h>

// Every sample rate a host may run at, every awkward block size, every layout, with hostile input and
// random automation of everything: the output stays finite and below the clip ceiling, and two fresh
// processors given the same session give the same bits.
//
// The whole grid of rates, block sizes, layouts and signals is too large to run at length, so every cell of
// rate x block size runs once, with the layout and the order of the five signals rotating from cell to cell:
// every layout meets every rate and every block size, and every signal follows every other one somewhere.

namespace
{
    struct Cell
    {
        double sampleRate;
        int blockSize;
        rttest::Layout layout;
        int seed;
    };

    /** The input of one cell: the five signals one after the other, in an order that depends on the seed. The
        unused second channel of a mono-to-stereo host holds junk, which the processor must overwrite. */
    juce::AudioBuffer<float> sessionInput (const Cell& cell, int numSamples)
    {
        juce::Random random (cell.seed);
        juce::AudioBuffer<float> audio (rttest::bufferChannels (cell.layout), numSamples);
        const int segment = numSamples / (int) rttest::signals.size();

        for (int s = 0; s < (int) rttest::signals.size(); ++s)
        {
            const auto signal = rttest::signals[(size_t) ((s + cell.seed) % (int) rttest::signals.size())];
            const int start = s * segment;
            const int count = s == (int) rttest::signals.size() - 1 ? numSamples - start : segment;

            for (int c = 0; c < audio.getNumChannels(); ++c)
            {
                const bool junk = cell.layout == rttest::Layout::monoToStereo && c == 1;
                rttest::fillSignal (audio.getWritePointer (c), start, count, junk ? rttest::Signal::noise : signal, cell.sampleRate, random);
            }
        }

        return audio;
    }

    juce::AudioBuffer<float> runSession (const Cell& cell, const juce::AudioBuffer<float>& input,
                                         const std::vector<rttest::AutomationEvent>& automation)
    {
        rttest::HostedProcessor host (cell.layout);
        host.processor->prepareToPlay (cell.sampleRate, cell.blockSize);
        auto audio = input;
        rttest::runHost (host, audio, { cell.blockSize }, automation);
        return audio;
    }

    /** Index of the first sample where two buffers differ in their bits, or -1. */
    int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                for (int i = 0; i < a.getNumSamples(); ++i)
                    if (std::memcmp (a.getReadPointer (c) + i, b.getReadPointer (c) + i, sizeof (float)) != 0)
                        return i;

        return -1;
    }
}

TEST (ProcessingStress, EveryRateBlockSizeAndLayoutStaysBoundedAndRepeatable)
{
    int cellIndex = 0;

    for (size_t r = 0; r < rttest::sampleRates.size(); ++r)
    {
        for (size_t b = 0; b < rttest::blockSizes.size(); ++b)
        {
            const Cell cell { rttest::sampleRates[r], rttest::blockSizes[b], rttest::layouts[(r + b) % rttest::layouts.size()], cellIndex++ };
            SCOPED_TRACE (juce::String (cell.sampleRate) + " Hz, blocks of " + juce::String (cell.blockSize) + ", "
                          + rttest::layoutName (cell.layout) + ", seed " + juce::String (cell.seed));

            // A quarter of a second, but at least 6000 and at most 20000 samples, so that the slow rates still
            // reach the tempo-locked effects' windows and the fast ones stay quick.
            const int numSamples = juce::jlimit (6000, 20000, (int) (0.25 * cell.sampleRate));
            juce::Random random (1000 + cell.seed);
            const auto automation = rttest::randomAutomation (numSamples, numSamples / 16, random);
            const auto input = sessionInput (cell, numSamples);

            const auto first = runSession (cell, input, automation);
            const auto second = runSession (cell, input, automation);

            int channel = 0;
            const int outOfBounds = rttest::firstOutOfBounds (first, channel);
            EXPECT_EQ (outOfBounds, -1) << "channel " << channel << " holds " << first.getSample (channel, juce::jmax (0, outOfBounds));
            EXPECT_EQ (firstDifference (first, second), -1);
        }
    }
}

TEST (ProcessingStress, LoudestSettingsOnEveryRollKindStayBelowTheCeiling)
{
    // OUTPUT at +12 dB, MIX 1 and WILD 1 on rolls that hold the effects that add energy (echo feedback,
    // reverb, flange feedback, drive), with full-scale noise: the clipper alone keeps the output legal.
    const std::array<int, 5> rolls { rttest::rollWithMostEffects(), rttest::rollWith (EffectId::echo), rttest::rollWith (EffectId::flange),
                                     rttest::rollWith (EffectId::space), rttest::rollWith (EffectId::grit) };

    for (auto roll : rolls)
    {
        for (auto sampleRate : { 44100.0, 192000.0 })
        {
            SCOPED_TRACE ("roll " + juce::String (roll) + " at " + juce::String (sampleRate) + " Hz");
            rttest::HostedProcessor host (rttest::Layout::stereo);
            host.set ("roll", (float) roll);
            host.set ("wild", 1.0f);
            host.set ("mix", 1.0f);
            host.set ("out", 12.0f);
            host.processor->prepareToPlay (sampleRate, 256);

            juce::Random random (roll);
            juce::AudioBuffer<float> audio (2, 20000);

            for (int c = 0; c < 2; ++c)
                rttest::fillSignal (audio.getWritePointer (c), 0, audio.getNumSamples(), rttest::Signal::noise, sampleRate, random);

            rttest::runHost (host, audio, { 256 });

            int channel = 0;
            EXPECT_EQ (rttest::firstOutOfBounds (audio, channel), -1);
            EXPECT_GT (rttest::meanSquare (audio, 10000, 20000), 0.01);   // loud, not muted
        }
    }
}
