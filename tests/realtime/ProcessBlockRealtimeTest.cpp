#include "realtime/RealtimeTestSupport.h"

#include <gtest/gtest.h>

// processBlock runs on the host's audio thread: it must never allocate, free, lock or call the system,
// whatever the host does around it. Every call below runs under a RealtimeWatch.

namespace
{
    using rttest::AutomationEvent;
    using Target = AutomationEvent::Target;

    juce::String describe (const RealtimeWatch::Counts& counts)
    {
        return juce::String (counts.allocations) + " allocations, " + juce::String (counts.deallocations) + " frees, "
               + juce::String (counts.locks) + " locks, " + juce::String (counts.systemCalls) + " system calls; first: "
               + (counts.firstCall != nullptr ? counts.firstCall : "none");
    }

    /** One host session's worth of changes, at fixed times: roll switches (each committed inside a block), a
        WILD sweep, TWIN off and on, and tempo changes including no tempo and one at the floor. */
    std::vector<AutomationEvent> scriptedSession (double sampleRate)
    {
        auto at = [sampleRate] (double seconds) { return (int) (seconds * sampleRate); };
        std::vector<AutomationEvent> events;

        events.push_back ({ at (0.020), Target::roll, (float) rttest::rollWith (EffectId::stutter) });
        events.push_back ({ at (0.030), Target::tempo, 60.0f });

        for (int step = 0; step < 10; ++step)
            events.push_back ({ at (0.050 + 0.004 * step), Target::wild, 0.1f * (float) step });

        events.push_back ({ at (0.095), Target::twin, 0.0f });
        events.push_back ({ at (0.100), Target::tempo, 0.0f });
        events.push_back ({ at (0.130), Target::twin, 1.0f });
        events.push_back ({ at (0.135), Target::tempo, 20.0f });
        events.push_back ({ at (0.140), Target::mix, 0.3f });
        events.push_back ({ at (0.150), Target::out, -24.0f });
        events.push_back ({ at (0.160), Target::tempo, 999.0f });
        events.push_back ({ at (0.165), Target::out, 12.0f });
        events.push_back ({ at (0.170), Target::roll, (float) rttest::rollWith (EffectId::echo) });
        events.push_back ({ at (0.175), Target::roll, (float) rttest::rollWithMostEffects() });   // while the fade runs
        events.push_back ({ at (0.180), Target::mix, 1.0f });
        events.push_back ({ at (0.185), Target::tempo, 133.0f });
        return events;
    }

    juce::AudioBuffer<float> noisyInput (int channels, int numSamples, double sampleRate, int seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> audio (channels, numSamples);
        const int half = numSamples / 2;

        for (int c = 0; c < channels; ++c)
        {
            rttest::fillSignal (audio.getWritePointer (c), 0, half, rttest::Signal::noise, sampleRate, random);
            rttest::fillSignal (audio.getWritePointer (c), half, numSamples - half, rttest::Signal::sine, sampleRate, random);
        }

        return audio;
    }
}

TEST (RealtimeProcessing, NothingAllocatesLocksOrCallsTheSystemInAnySession)
{
    // Host blocks vary within a session, and some exceed what prepareToPlay announced (the largest host
    // blocks come in the tests below; here the blocks stay short enough for the changes to land apart).
    const std::vector<int> blockPattern { 512, 1, 33, 1024, 31, 2, 128 };

    for (auto layout : rttest::layouts)
    {
        for (auto sampleRate : rttest::sampleRates)
        {
            SCOPED_TRACE (juce::String (rttest::layoutName (layout)) + " at " + juce::String (sampleRate) + " Hz");

            rttest::HostedProcessor host (layout);
            host.set ("roll", (float) rttest::rollWithMostEffects());
            host.set ("wild", 1.0f);
            host.processor->prepareToPlay (sampleRate, 512);

            const int numSamples = (int) (0.25 * sampleRate);
            auto audio = noisyInput (rttest::bufferChannels (layout), numSamples, sampleRate, (int) sampleRate);
            const auto counts = rttest::runHost (host, audio, blockPattern, scriptedSession (sampleRate));

            EXPECT_TRUE (counts.isClean()) << describe (counts);

            // The session really switched: the last roll change was committed by a block.
            const auto& chain = host.processor->getChain();
            EXPECT_EQ (chain.getAppliedRoll(), rttest::rollWithMostEffects());
            EXPECT_FALSE (chain.isSwitchPending());
        }
    }
}

TEST (RealtimeProcessing, PlayingRightAfterEveryPreparationIsClean)
{
    // A host may prepare again at any time, at another rate, and play at once.
    rttest::HostedProcessor host (rttest::Layout::stereo);
    host.set ("roll", (float) rttest::rollWithMostEffects());

    for (auto sampleRate : { 48000.0, 384000.0, 8000.0, 44100.0, 44100.0, 192000.0 })
    {
        SCOPED_TRACE (sampleRate);
        host.processor->prepareToPlay (sampleRate, 4096);

        auto audio = noisyInput (2, 8192, sampleRate, 5);
        const auto counts = rttest::runHost (host, audio, { 4096 });
        EXPECT_TRUE (counts.isClean()) << describe (counts);
    }
}

TEST (RealtimeProcessing, RandomAutomationAtEveryBlockSizeIsClean)
{
    juce::Random random (77);

    for (auto blockSize : rttest::blockSizes)
    {
        SCOPED_TRACE ("blocks of " + juce::String (blockSize));
        rttest::HostedProcessor host (rttest::layouts[(size_t) blockSize % rttest::layouts.size()]);
        host.processor->prepareToPlay (48000.0, blockSize);

        const int numSamples = 24000;
        auto audio = noisyInput (rttest::bufferChannels (host.layout), numSamples, 48000.0, blockSize);
        const auto automation = rttest::randomAutomation (numSamples, 600, random);
        const auto counts = rttest::runHost (host, audio, { blockSize }, automation);

        EXPECT_TRUE (counts.isClean()) << describe (counts);
    }
}

TEST (RealtimeProcessing, EmptyAndOddBuffersAreClean)
{
    // No samples, no channels, and a buffer with more channels than the layout: all returned without work.
    rttest::HostedProcessor host (rttest::Layout::stereo);
    host.processor->prepareToPlay (44100.0, 64);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> empty (2, 0), noChannels (0, 64), wide (4, 64);
    wide.clear();

    RealtimeWatch watch;
    host.processor->processBlock (empty, midi);
    host.processor->processBlock (noChannels, midi);
    host.processor->processBlock (wide, midi);
    const auto counts = watch.getCounts();

    EXPECT_TRUE (counts.isClean()) << describe (counts);
}

TEST (RealtimeProcessing, BypassOnAndOffIsClean)
{
    // The host's bypass goes through processBlockBypassed: the fade to dry, the clearing of the chain when the
    // fade ends, the plain pass-through, and the fade back in, also when a bypass is undone within its fade.
    const std::vector<int> blockPattern { 512, 1, 33, 1024, 31, 2, 128 };
    juce::Random random (10);

    for (auto layout : rttest::layouts)
    {
        for (auto sampleRate : { 8000.0, 44100.0, 384000.0 })
        {
            SCOPED_TRACE (juce::String (rttest::layoutName (layout)) + " at " + juce::String (sampleRate) + " Hz");

            rttest::HostedProcessor host (layout);
            host.set ("roll", (float) rttest::rollWithMostEffects());
            host.processor->prepareToPlay (sampleRate, 512);

            const int numSamples = (int) (0.5 * sampleRate);
            auto audio = noisyInput (rttest::bufferChannels (layout), numSamples, sampleRate, 3);
            const auto automation = rttest::randomAutomation (numSamples, numSamples / 20, random);

            // Bypassed stretches of 0.1 s (longer than the fade) and of 2 ms (shorter), at fixed times.
            auto bypassedAt = [sampleRate] (int sample)
            {
                const double t = sample / sampleRate;
                return (t >= 0.1 && t < 0.2) || (t >= 0.3 && t < 0.302) || t >= 0.45;
            };

            RealtimeWatch::Counts total;
            juce::MidiBuffer midi;
            size_t nextEvent = 0, nextBlockSize = 0;

            for (int start = 0; start < numSamples;)
            {
                while (nextEvent < automation.size() && automation[nextEvent].atSample <= start)
                    rttest::apply (host, automation[nextEvent++]);

                const int n = juce::jmin (blockPattern[nextBlockSize++ % blockPattern.size()], numSamples - start);
                juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);

                {
                    RealtimeWatch watch;

                    if (bypassedAt (start))
                        host.processor->processBlockBypassed (block, midi);
                    else
                        host.processor->processBlock (block, midi);

                    rttest::accumulate (total, watch.getCounts());
                }

                start += n;
            }

            EXPECT_TRUE (total.isClean()) << describe (total);
        }
    }
}
