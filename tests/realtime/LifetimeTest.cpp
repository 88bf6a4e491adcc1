#include "gui/BrivoxEditor.h"
#include "realtime/RealtimeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace brivox;

// A host creates and destroys instances all day, and a user opens and closes the window while the audio
// runs. Neither may leave memory behind: the process's count of live blocks (RealtimeWatch) must come back
// to where it was. Under AddressSanitizer its leak checker looks at the same runs when the program ends.

#if JUCE_LINUX || JUCE_BSD || JUCE_WINDOWS
namespace juce::detail
{
    // The framework's own step of its message loop (declared in its message manager).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#endif

namespace
{
    /** Delivers the messages that closed windows and changed parameters left in the queue, so that they are
        not counted as growth. */
    void deliverPendingMessages()
    {
       #if JUCE_LINUX || JUCE_BSD || JUCE_WINDOWS
        for (int i = 0; i < 10000 && juce::detail::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
       #elif JUCE_MODAL_LOOPS_PERMITTED
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
       #endif
    }

    void playOneInstance (int index)
    {
        const auto layout = rttest::layouts[(size_t) index % rttest::layouts.size()];
        rttest::HostedProcessor host (layout);
        host.set ("roll", (float) (1 + (index * 37) % 9999));
        host.processor->prepareToPlay (index % 100 == 0 ? 192000.0 : (index % 2 == 0 ? 44100.0 : 48000.0), 512);

        juce::Random random (index);
        juce::AudioBuffer<float> audio (rttest::bufferChannels (layout), 1024);

        for (int c = 0; c < audio.getNumChannels(); ++c)
            rttest::fillSignal (audio.getWritePointer (c), 0, 1024, rttest::Signal::noise, 48000.0, random);

        rttest::runHost (host, audio, { 512 });
    }

    struct Footprint
    {
        std::int64_t blocks = RealtimeWatch::liveBlocks();
        std::int64_t bytes = RealtimeWatch::liveBytes();
    };
}

TEST (Lifetime, AThousandInstancesInARowLeaveNothingBehind)
{
    // The first instances fill the framework's process-wide caches (the message manager's timer list, string
    // pools, the sign-up sender); those stay, and are not what this test is about.
    for (int i = 0; i < 5; ++i)
        playOneInstance (i);

    deliverPendingMessages();
    const Footprint before;

    for (int i = 0; i < 1000; ++i)
        playOneInstance (i);

    deliverPendingMessages();
    const Footprint after;

    // One block or one buffer lost per instance would show as a thousand blocks or megabytes.
    EXPECT_LT (after.blocks - before.blocks, 100);
    EXPECT_LT (after.bytes - before.bytes, 256 * 1024);
}

TEST (Lifetime, EditorsOpenAndCloseOnARunningProcessorWithoutGrowth)
{
    rttest::HostedProcessor host (rttest::Layout::stereo);
    host.set ("roll", (float) rttest::rollWithMostEffects());
    host.processor->prepareToPlay (48000.0, 256);

    // The audio runs on a thread of its own the whole time, as in a host.
    std::atomic<bool> stop { false };
    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> audio (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (1);

        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                rttest::fillSignal (audio.getWritePointer (c), 0, 256, rttest::Signal::noise, 48000.0, random);

            host.processor->processBlock (audio, midi);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    auto openAndClose = [&host]
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (host.processor->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        // Two ticks of the editor's timer, and one paint, the way a shown window would get them.
        if (auto* brivoxEditor = dynamic_cast<BrivoxEditor*> (editor.get()))
        {
            brivoxEditor->timerCallback();
            brivoxEditor->timerCallback();
        }

        editor->createComponentSnapshot (editor->getLocalBounds().withSize (64, 64), true, 1.0f);
    };

    // The first windows load the fonts, the look and feel's images and the backdrop cache.
    for (int i = 0; i < 3; ++i)
        openAndClose();

    // A hundred more must not grow the live heap. Timer messages in flight and the framework's caches can
    // hold a few hundred blocks for a moment on a loaded machine, so a round that grew is tried again: a real
    // leak of even one block per editor grows every round.
    juce::int64 grownBlocks = 0, grownBytes = 0;

    for (int round = 0; round < 3; ++round)
    {
        deliverPendingMessages();
        const Footprint before;

        for (int i = 0; i < 100; ++i)
        {
            openAndClose();

            if (i % 10 == 0)
                deliverPendingMessages();
        }

        deliverPendingMessages();
        const Footprint after;
        grownBlocks = (juce::int64) (after.blocks - before.blocks);
        grownBytes = (juce::int64) (after.bytes - before.bytes);

        if (grownBlocks < 100 && grownBytes < 256 * 1024)
            break;
    }

    stop = true;
    audioThread.join();

    EXPECT_EQ (host.processor->getActiveEditor(), nullptr);
    EXPECT_LT (grownBlocks, 100);
    EXPECT_LT (grownBytes, 256 * 1024);
}
