// Three threads on one processor at once, as in a host: the audio thread processing, the message thread
// running the editor (its timer, its painting, the scope copy, ROLL and BACK), and a host thread saving and
// loading the state and moving the parameters. Built with ThreadSanitizer, which fails the run on any race.

#include "plugin/BrivoxProcessor.h"
#include "gui/BrivoxEditor.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace brivox;

namespace juce::detail
{
    // The framework's own step of its message loop (declared in its message manager).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    using Clock = std::chrono::steady_clock;

    /** A host tempo that the host thread moves while the audio thread reads it. */
    class MovingTempo : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm.load());
            info.setIsPlaying (true);
            return info;
        }

        std::atomic<double> bpm { 120.0 };
    };

    void set (BrivoxProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** Runs the session for the given time with or without an editor on the message thread. */
    void runSession (std::chrono::milliseconds duration, bool withEditor)
    {
        BrivoxProcessor processor;
        MovingTempo tempo;
        processor.setPlayHead (&tempo);
        processor.prepareToPlay (48000.0, 256);

        std::atomic<bool> stop { false };
        std::atomic<int> audioBlocks { 0 }, hostRounds { 0 };

        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            juce::Random random (1);

            while (! stop.load())
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        buffer.setSample (c, i, random.nextFloat() - 0.5f);

                processor.processBlock (buffer, midi);
                ++audioBlocks;
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });

        std::thread host ([&]
        {
            juce::Random random (2);
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);

            while (! stop.load())
            {
                switch (random.nextInt (6))
                {
                    case 0:  set (processor, "roll", (float) (1 + random.nextInt (9999))); break;
                    case 1:  set (processor, "wild", random.nextFloat()); break;
                    case 2:  set (processor, "mix", random.nextFloat()); break;
                    case 3:  set (processor, "out", -24.0f + 36.0f * random.nextFloat()); break;
                    case 4:  set (processor, "twin", random.nextBool() ? 1.0f : 0.0f); break;
                    default: tempo.bpm = 40.0 + 200.0 * random.nextDouble(); break;
                }

                juce::MemoryBlock state;
                processor.getStateInformation (state);

                if (random.nextInt (4) == 0)
                    processor.setStateInformation (saved.getData(), (int) saved.getSize());
                else
                    saved = state;

                ++hostRounds;
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
        });

        // This thread is the message thread.
        std::unique_ptr<juce::AudioProcessorEditor> editor;

        if (withEditor)
            editor.reset (processor.createEditorIfNeeded());

        std::vector<float> dry (EffectChain::scopeSize), wet (EffectChain::scopeSize);
        float activitySum = 0.0f;
        int rounds = 0;
        // The session lasts its duration, and on a loaded machine (the sanitizer slows every thread several
        // times over) longer, until each of the three threads has done enough rounds to have met the others.
        const auto end = Clock::now() + duration;
        const auto latestEnd = end + std::chrono::seconds (60);
        const auto enoughRounds = [&] { return audioBlocks.load() > 100 && hostRounds.load() > 100 && rounds > 100; };

        while (Clock::now() < end || (! enoughRounds() && Clock::now() < latestEnd))
        {
            // The framework's timers (the editor's 33 ms poll, the parameter tree's flush) and async updates.
            for (int i = 0; i < 50 && juce::detail::dispatchNextMessageOnSystemQueue (true); ++i)
            {
            }

            processor.copyScope (dry.data(), wet.data());

            for (const auto& level : processor.getEffectActivity())
                activitySum += level.load (std::memory_order_relaxed);

            if (auto* brivoxEditor = dynamic_cast<BrivoxEditor*> (editor.get()))
            {
                brivoxEditor->timerCallback();

                if (rounds % 20 == 0)
                    editor->createComponentSnapshot (editor->getLocalBounds(), true, 0.25f);

                if (rounds % 7 == 0)
                    brivoxEditor->rollPressed();
                else if (rounds % 11 == 0)
                    brivoxEditor->backPressed();
            }
            else if (rounds % 7 == 0)
            {
                processor.throwDice();
            }

            ++rounds;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        stop = true;
        audio.join();
        host.join();
        editor.reset();
        processor.setPlayHead (nullptr);

        // All three really ran side by side.
        EXPECT_GT (audioBlocks.load(), 100);
        EXPECT_GT (hostRounds.load(), 100);
        EXPECT_GT (rounds, 100);
        EXPECT_TRUE (std::isfinite (activitySum));
    }
}

TEST (Threading, AudioMessageAndHostThreadsShareAProcessor)
{
    runSession (std::chrono::milliseconds (1500), false);
}

TEST (Threading, AudioMessageAndHostThreadsShareAProcessorWithItsEditorOpen)
{
    runSession (std::chrono::milliseconds (3000), true);
}
