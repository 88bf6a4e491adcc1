#pragma once

#include "plugin/BrivoxProcessor.h"
#include "roll/Roll.h"
#include "realtime/RealtimeWatch.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

using namespace brivox;

/** Helpers for the real-time and robustness tests: a processor set up the way a host sets it up, a tempo
    play head, test signals, and host runs with random automation. */
namespace rttest
{
    constexpr std::array<double, 9> sampleRates { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0 };
    constexpr std::array<int, 8> blockSizes { 1, 2, 31, 32, 33, 511, 4096, 8192 };

    enum class Layout { mono, monoToStereo, stereo };
    constexpr std::array<Layout, 3> layouts { Layout::mono, Layout::monoToStereo, Layout::stereo };

    inline const char* layoutName (Layout layout)
    {
        switch (layout)
        {
            case Layout::mono:          return "mono";
            case Layout::monoToStereo:  return "mono-to-stereo";
            case Layout::stereo:        return "stereo";
        }

        return "?";
    }

    /** Channels of the buffer a host hands over for this layout. */
    inline int bufferChannels (Layout layout) { return layout == Layout::mono ? 1 : 2; }

    enum class Signal { noise, impulses, dc, sine, silence };
    constexpr std::array<Signal, 5> signals { Signal::noise, Signal::impulses, Signal::dc, Signal::sine, Signal::silence };

    /** A host tempo that the test can change between blocks; no tempo at all when bpm is 0. */
    class TempoPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;

            if (bpm > 0.0)
                info.setBpm (bpm);

            info.setIsPlaying (true);
            return info;
        }

        double bpm = 120.0;
    };

    /** A processor with its bus layout and play head set, as a host would make it. */
    struct HostedProcessor
    {
        explicit HostedProcessor (Layout layoutToUse)
            : layout (layoutToUse), processor (std::make_unique<BrivoxProcessor>())
        {
            juce::AudioProcessor::BusesLayout buses;
            buses.inputBuses.add (layout == Layout::stereo ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono());
            buses.outputBuses.add (layout == Layout::mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
            const bool accepted = processor->setBusesLayout (buses);
            jassertquiet (accepted);
            processor->setPlayHead (&playHead);
        }

        ~HostedProcessor()
        {
            processor->setPlayHead (nullptr);
        }

        void set (const char* id, float value)
        {
            auto* parameter = processor->parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        float get (const char* id) const
        {
            return processor->parameters.getRawParameterValue (id)->load();
        }

        Layout layout;
        TempoPlayHead playHead;
        std::unique_ptr<BrivoxProcessor> processor;
    };

    /** The first roll number with the most effects switched on (at WILD 0.5, TWIN on). */
    inline int rollWithMostEffects()
    {
        static const int best = []
        {
            int bestRoll = 1, bestCount = -1;

            for (int n = 1; n <= 9999; ++n)
            {
                const auto roll = makeRoll (n, 0.5f, true);
                int count = 0;

                for (auto on : roll.enabled)
                    count += on ? 1 : 0;

                if (count > bestCount)
                {
                    bestCount = count;
                    bestRoll = n;
                }
            }

            return bestRoll;
        }();

        return best;
    }

    /** The first roll number (at WILD 0.5, TWIN on) with the given effect on and, if given, another one off. */
    inline int rollWith (EffectId id, std::optional<EffectId> without = {})
    {
        for (int n = 1; n <= 9999; ++n)
        {
            const auto roll = makeRoll (n, 0.5f, true);

            if (roll.isOn (id) && ! (without.has_value() && roll.isOn (*without)))
                return n;
        }

        return 1;
    }

    /** Fills samples [start, start + count) of one channel with a test signal at full scale. */
    inline void fillSignal (float* samples, int start, int count, Signal signal, double sampleRate, juce::Random& random)
    {
        const float amplitude = 1.0f;
        const double frequency = 40.0 + 4000.0 * random.nextDouble();
        const int impulseSpacing = 1 + (int) (sampleRate * 0.01 * (1.0 + random.nextDouble()));
        const float dcLevel = random.nextBool() ? amplitude : -amplitude;

        for (int i = start; i < start + count; ++i)
        {
            switch (signal)
            {
                case Signal::noise:     samples[i] = (random.nextFloat() * 2.0f - 1.0f) * amplitude; break;
                case Signal::impulses:  samples[i] = ((i - start) % impulseSpacing == 0) ? amplitude : 0.0f; break;
                case Signal::dc:        samples[i] = dcLevel; break;
                case Signal::sine:      samples[i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate); break;
                case Signal::silence:   samples[i] = 0.0f; break;
            }
        }
    }

    /** Everything a host could change between two blocks. */
    struct AutomationEvent
    {
        enum class Target { roll, wild, mix, out, twin, tempo };

        int atSample = 0;
        Target target = Target::roll;
        float value = 0.0f;
    };

    /** Random automation of all five parameters and the tempo, on average one change every meanGap samples.
        Roll numbers favour the rolls with many effects, so that every effect is heard. */
    inline std::vector<AutomationEvent> randomAutomation (int numSamples, int meanGap, juce::Random& random)
    {
        std::vector<AutomationEvent> events;
        const std::array<int, 5> favouriteRolls { rollWithMostEffects(), rollWith (EffectId::stutter), rollWith (EffectId::echo),
                                                  rollWith (EffectId::space), rollWith (EffectId::tape) };

        for (int at = random.nextInt (meanGap); at < numSamples; at += 1 + random.nextInt (2 * meanGap))
        {
            AutomationEvent event;
            event.atSample = at;
            event.target = (AutomationEvent::Target) random.nextInt (6);

            switch (event.target)
            {
                case AutomationEvent::Target::roll:
                    event.value = (float) (random.nextBool() ? favouriteRolls[(size_t) random.nextInt ((int) favouriteRolls.size())]
                                                             : 1 + random.nextInt (9999));
                    break;
                case AutomationEvent::Target::wild:   event.value = random.nextFloat(); break;
                case AutomationEvent::Target::mix:    event.value = random.nextFloat(); break;
                case AutomationEvent::Target::out:    event.value = -24.0f + 36.0f * random.nextFloat(); break;
                case AutomationEvent::Target::twin:   event.value = random.nextBool() ? 1.0f : 0.0f; break;
                case AutomationEvent::Target::tempo:
                    // Mostly real tempos, sometimes none or one at the floor (both mean 120), sometimes very fast.
                    event.value = random.nextInt (8) == 0 ? (random.nextBool() ? 0.0f : 20.0f)
                                                          : (random.nextInt (4) == 0 ? 400.0f + 599.0f * random.nextFloat()
                                                                                     : 20.5f + 280.0f * random.nextFloat());
                    break;
            }

            events.push_back (event);
        }

        return events;
    }

    inline void apply (HostedProcessor& host, const AutomationEvent& event)
    {
        using Target = AutomationEvent::Target;

        switch (event.target)
        {
            case Target::roll:   host.set ("roll", event.value); break;
            case Target::wild:   host.set ("wild", event.value); break;
            case Target::mix:    host.set ("mix", event.value); break;
            case Target::out:    host.set ("out", event.value); break;
            case Target::twin:   host.set ("twin", event.value); break;
            case Target::tempo:  host.playHead.bpm = (double) event.value; break;
        }
    }

    /** Adds what one watch counted to a running total. */
    inline void accumulate (RealtimeWatch::Counts& total, const RealtimeWatch::Counts& more)
    {
        total.allocations += more.allocations;
        total.deallocations += more.deallocations;
        total.bytesAllocated += more.bytesAllocated;
        total.bytesFreed += more.bytesFreed;
        total.locks += more.locks;
        total.systemCalls += more.systemCalls;

        if (total.firstCall == nullptr)
            total.firstCall = more.firstCall;
    }

    /** Runs a buffer through the processor in place, in host blocks, applying the automation between blocks.
        Block sizes cycle through the given list. Each processBlock call is watched; the total is returned. */
    inline RealtimeWatch::Counts runHost (HostedProcessor& host, juce::AudioBuffer<float>& audio, const std::vector<int>& blockSizesToUse,
                                          const std::vector<AutomationEvent>& automation = {})
    {
        RealtimeWatch::Counts total;
        juce::MidiBuffer midi;
        size_t nextEvent = 0;
        size_t nextBlockSize = 0;

        for (int start = 0; start < audio.getNumSamples();)
        {
            while (nextEvent < automation.size() && automation[nextEvent].atSample <= start)
                apply (host, automation[nextEvent++]);

            const int n = juce::jmin (blockSizesToUse[nextBlockSize++ % blockSizesToUse.size()], audio.getNumSamples() - start);
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);

            {
                RealtimeWatch watch;
                host.processor->processBlock (block, midi);
                accumulate (total, watch.getCounts());
            }

            start += n;
        }

        return total;
    }

    /** Where the first sample that is not finite, or not below the clip ceiling in magnitude, sits; -1 if none. */
    inline int firstOutOfBounds (const juce::AudioBuffer<float>& audio, int& channel)
    {
        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            const float* samples = audio.getReadPointer (c);

            for (int i = 0; i < audio.getNumSamples(); ++i)
                if (! std::isfinite (samples[i]) || std::abs (samples[i]) >= 0.98f)
                {
                    channel = c;
                    return i;
                }
        }

        return -1;
    }

    /** Sum of squares of every sample from start to the end, over all channels, divided by the sample count. */
    inline double meanSquare (const juce::AudioBuffer<float>& audio, int start, int end)
    {
        double sum = 0.0;

        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = start; i < end; ++i)
                sum += (double) audio.getSample (c, i) * audio.getSample (c, i);

        return sum / juce::jmax (1, (end - start) * audio.getNumChannels());
    }
}
