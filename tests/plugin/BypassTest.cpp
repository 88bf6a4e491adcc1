// The host's bypass as the processor takes it (the wrappers call processBlockBypassed while it is on): a
// 12 ms crossfade each way between the processed and the unprocessed signal, the input itself once the fade
// is over, and nothing of what played before the bypass after it.

#include "plugin/BrivoxProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace brivox;

namespace
{
    void setRaw (BrivoxProcessor& processor, const char* id, float value)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return layout;
    }

    /** Which stretches of a render are bypassed, in samples; the render is cut into blocks at their edges. */
    struct BypassSpan
    {
        int start, end;
    };

    bool isBypassedAt (const std::vector<BypassSpan>& spans, int sample)
    {
        for (const auto& span : spans)
            if (sample >= span.start && sample < span.end)
                return true;

        return false;
    }

    /** Runs the buffer through the processor in place, in blocks of at most blockSize that also end at every
        bypass edge, calling processBlockBypassed inside the spans and processBlock outside them. */
    void render (BrivoxProcessor& processor, juce::AudioBuffer<float>& audio, int blockSize,
                 const std::vector<BypassSpan>& spans)
    {
        juce::MidiBuffer midi;

        for (int start = 0; start < audio.getNumSamples();)
        {
            int end = juce::jmin (start + blockSize, audio.getNumSamples());

            for (const auto& span : spans)
                for (int edge : { span.start, span.end })
                    if (edge > start && edge < end)
                        end = edge;

            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, end - start);

            if (isBypassedAt (spans, start))
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);

            start = end;
        }
    }

    /** Noise at about -10 dBFS, different in each channel. */
    juce::AudioBuffer<float> noise (int channels, int numSamples, int seed)
    {
        juce::AudioBuffer<float> audio (channels, numSamples);
        juce::Random random (seed);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < numSamples; ++i)
                audio.setSample (c, i, 0.6f * (random.nextFloat() - 0.5f));

        return audio;
    }

    /** The first roll number with ECHO and SPACE on (WILD 0.5, TWIN on): its tails last for seconds. */
    int rollWithLongTails()
    {
        for (int n = 1; n <= 9999; ++n)
        {
            const auto roll = makeRoll (n, 0.5f, true);

            if (roll.isOn (EffectId::echo) && roll.isOn (EffectId::space))
                return n;
        }

        return 1;
    }
}

struct CrossfadeCase
{
    const char* name;
    double sampleRate;
    int blockSize;
    double bypassFrom, bypassTo;   // seconds
};

TEST (Bypass, CrossfadesLinearlyOverTwelveMillisecondsEachWay)
{
    // At MIX 0 and OUTPUT -6 dB the processed signal is the input times g = 10^(-6/20), so the output shows the
    // crossfade itself: y = f x g + (1 - f) x, with f falling from 1 to 0 by 1 / (0.012 fs) per sample while
    // bypassed and rising back otherwise. A bypass shorter than the fade turns it round where it stands.
    const CrossfadeCase cases[] {
        { "44.1 kHz, blocks of 512", 44100.0, 512, 0.05, 0.15 },
        { "48 kHz, blocks of 1", 48000.0, 1, 0.02, 0.06 },
        { "96 kHz, blocks of 37", 96000.0, 37, 0.03, 0.1 },
        { "48 kHz, undone after 4 ms", 48000.0, 64, 0.05, 0.054 },
    };

    const double g = std::pow (10.0, -6.0 / 20.0);
    const float left = 0.5f, right = -0.25f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BrivoxProcessor processor;
        setRaw (processor, "mix", 0.0f);
        setRaw (processor, "out", -6.0f);
        processor.prepareToPlay (c.sampleRate, c.blockSize);

        const int numSamples = (int) (0.25 * c.sampleRate);
        const std::vector<BypassSpan> spans { { (int) (c.bypassFrom * c.sampleRate), (int) (c.bypassTo * c.sampleRate) } };
        juce::AudioBuffer<float> audio (2, numSamples);
        juce::FloatVectorOperations::fill (audio.getWritePointer (0), left, numSamples);
        juce::FloatVectorOperations::fill (audio.getWritePointer (1), right, numSamples);
        render (processor, audio, c.blockSize, spans);

        const double step = 1.0 / (0.012 * c.sampleRate);
        double f = 1.0;
        double worst = 0.0;
        int lastInFade = -1;

        for (int i = 0; i < numSamples; ++i)
        {
            f = isBypassedAt (spans, i) ? std::max (f - step, 0.0) : std::min (f + step, 1.0);

            if (f > 0.0 && f < 1.0)
                lastInFade = i;

            worst = std::max ({ worst, std::abs (audio.getSample (0, i) - (f * g * left + (1.0 - f) * left)),
                                std::abs (audio.getSample (1, i) - (f * g * right + (1.0 - f) * right)) });
        }

        EXPECT_LT (worst, 1.0e-4);
        EXPECT_GT (lastInFade, spans[0].end) << "the fade back in must have run";

        // Once the fade is over the output is the input itself, to the bit (2 samples of rounding margin).
        const int dryFrom = spans[0].start + (int) std::ceil (0.012 * c.sampleRate) + 2;

        for (int i = dryFrom; i < spans[0].end; ++i)
        {
            ASSERT_EQ (audio.getSample (0, i), left) << "sample " << i;
            ASSERT_EQ (audio.getSample (1, i), right) << "sample " << i;
        }
    }
}

TEST (Bypass, TheDrySignalIsTheInputInEveryLayout)
{
    // Mono to stereo: the input feeds both sides, as it feeds both sides of the chain.
    struct Case
    {
        const char* name;
        juce::AudioChannelSet in, out;
    };

    const Case cases[] {
        { "mono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono() },
        { "mono to stereo", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() },
        { "stereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo() },
    };

    const double sampleRate = 44100.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BrivoxProcessor processor;
        ASSERT_TRUE (processor.setBusesLayout (layoutOf (c.in, c.out)));
        setRaw (processor, "roll", (float) rollWithLongTails());
        processor.prepareToPlay (sampleRate, 256);

        const int channels = c.out.size();
        const int numSamples = (int) (0.4 * sampleRate);
        const auto input = noise (channels, numSamples, 3);
        auto audio = input;

        if (c.in.size() == 1 && channels == 2)
            audio.clear (1, 0, numSamples);   // the host's output-only channel

        // Processed for 0.2 s, then bypassed: after the 12 ms fade (and a chunk) the output is the input.
        const int bypassAt = (int) (0.2 * sampleRate);
        render (processor, audio, 256, { { bypassAt, numSamples } });

        const int dryFrom = bypassAt + (int) std::ceil (0.012 * sampleRate) + 2;
        int mismatches = 0;

        for (int ch = 0; ch < channels; ++ch)
            for (int i = dryFrom; i < numSamples; ++i)
                mismatches += audio.getSample (ch, i) == input.getSample (c.in.size() == 1 ? 0 : ch, i) ? 0 : 1;

        EXPECT_EQ (mismatches, 0);

        int processedDiffers = 0;

        for (int i = 0; i < bypassAt; ++i)
            processedDiffers += audio.getSample (0, i) != input.getSample (0, i) ? 1 : 0;

        EXPECT_GT (processedDiffers, bypassAt / 2) << "the chain was heard before the bypass";
    }
}

TEST (Bypass, AFreshlyPreparedProcessorThatStartsBypassedIsDryFromItsFirstSample)
{
    // Nothing has sounded since the preparation, so there is nothing to fade from; the same holds after a
    // second preparation in the middle of a bypass.
    BrivoxProcessor processor;
    setRaw (processor, "roll", (float) rollWithLongTails());

    for (const double sampleRate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        processor.prepareToPlay (sampleRate, 128);
        const auto input = noise (2, 4096, 9);
        auto audio = input;
        render (processor, audio, 128, { { 0, audio.getNumSamples() } });

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_EQ (audio.getSample (ch, i), input.getSample (ch, i)) << "channel " << ch << ", sample " << i;
    }
}

TEST (Bypass, NothingThatCameInBeforeTheBypassComesOutAfterIt)
{
    // Noise into a roll with ECHO and SPACE, then silence. Bypassed while the tails still ring and played
    // again 0.1 s later, the chain must start from silence: its output stays exactly 0.
    const double sampleRate = 44100.0;
    const int numSamples = (int) (1.5 * sampleRate);
    const int silenceFrom = (int) (0.3 * sampleRate);
    const int bypassFrom = (int) (0.35 * sampleRate), bypassTo = (int) (0.45 * sampleRate);

    auto makeInput = [&]
    {
        auto audio = noise (2, numSamples, 21);
        audio.clear (silenceFrom, numSamples - silenceFrom);
        return audio;
    };

    auto run = [&] (const std::vector<BypassSpan>& spans)
    {
        BrivoxProcessor processor;
        setRaw (processor, "roll", (float) rollWithLongTails());
        processor.prepareToPlay (sampleRate, 512);
        auto audio = makeInput();
        render (processor, audio, 512, spans);
        return audio;
    };

    const auto bypassed = run ({ { bypassFrom, bypassTo } });
    const auto neverBypassed = run ({});

    EXPECT_GT (bypassed.getRMSLevel (0, silenceFrom, bypassFrom - silenceFrom), 1.0e-3f) << "the tails rang when the bypass came";
    EXPECT_GT (neverBypassed.getRMSLevel (0, bypassTo, numSamples - bypassTo), 1.0e-4f) << "without a bypass the tails go on";

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (bypassed.getMagnitude (ch, bypassTo, numSamples - bypassTo), 0.0f) << "channel " << ch;
}
