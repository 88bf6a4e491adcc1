// The editor's poll slows down while it has nothing to draw and speeds up again with the first tick that draws.
// The ticks are called by hand; the timer's interval is what the window would wait before the next one.
#include "GuiTestProcessor.h"
#include "GuiTestSupport.h"
#include "HeldClock.h"
#include "plugin/BrivoxProcessor.h"
#include "gui/BrivoxEditor.h"
#include "gui/DicePair.h"
#include "gui/ScopeView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace brivox;

#if JUCE_LINUX || JUCE_BSD
namespace juce::detail
{
    // The framework's own step of its message loop (declared in its message manager).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#endif

namespace
{
    /** Swallows the repaints the editor asks for, so that the ticks cost no painting. */
    struct RepaintSink final : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { ++repaints; return false; }
        bool invalidate (const juce::Rectangle<int>&) override { ++repaints; return false; }
        void releaseResources() override {}

        int repaints = 0;
    };

    class EditorPaceTest : public ::testing::Test
    {
    protected:
        EditorPaceTest()
        {
            guitest::setRollAndTwin (processor, 2894, true);
            processor.prepareToPlay (48000.0, 256);
            editor = std::make_unique<BrivoxEditor> (processor, diceClock.reader());
            editor->setVisible (true);
            editor->setCachedComponentImage (sink);   // the editor owns it from here
        }

        /** Blocks of a sine through the processor, or of silence when the level is 0. */
        void play (int blocks, float level)
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;

            for (int block = 0; block < blocks; ++block)
            {
                for (int i = 0; i < 256; ++i, ++position)
                {
                    const auto sample = level * (float) std::sin (0.0571 * position);
                    buffer.setSample (0, i, sample);
                    buffer.setSample (1, i, sample);
                }

                processor.processBlock (buffer, midi);
            }
        }

        /** One tick; whether it asked for any repaint. */
        bool tickDrew()
        {
            const auto before = sink->repaints;
            editor->timerCallback();
            return sink->repaints != before;
        }

        /** Ticks until the poll rests, at most this many; false if it never did. */
        bool tickUntilResting (int most)
        {
            for (int i = 0; i < most; ++i)
            {
                tickDrew();

                if (editor->tickIntervalMs() == BrivoxEditor::restingTimerIntervalMs)
                    return true;
            }

            return false;
        }

        BrivoxProcessor processor;
        guitest::HeldClock diceClock;   // runs until a test holds it
        int position = 0;
        std::unique_ptr<BrivoxEditor> editor;
        RepaintSink* sink = new RepaintSink();
    };
}

TEST_F (EditorPaceTest, RestsOnlyAfterTicksInARowWithNothingToDraw)
{
    EXPECT_EQ (editor->tickIntervalMs(), BrivoxEditor::timerIntervalMs);

    // The audio leaves the scope something to draw, and the spectrum falls for a while after it.
    play (100, 0.3f);
    int quiet = 0;

    for (int i = 0; i < 600 && quiet < BrivoxEditor::restAfterQuietTicks; ++i)
    {
        quiet = tickDrew() ? 0 : quiet + 1;

        if (quiet < BrivoxEditor::restAfterQuietTicks)
            EXPECT_EQ (editor->tickIntervalMs(), BrivoxEditor::timerIntervalMs) << "after " << quiet << " quiet ticks";
    }

    ASSERT_EQ (quiet, BrivoxEditor::restAfterQuietTicks);
    EXPECT_EQ (editor->tickIntervalMs(), BrivoxEditor::restingTimerIntervalMs);

    // Resting is kept while nothing moves.
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_FALSE (tickDrew());
        EXPECT_EQ (editor->tickIntervalMs(), BrivoxEditor::restingTimerIntervalMs);
    }
}

TEST_F (EditorPaceTest, SilenceThatKeepsArrivingRestsToo)
{
    play (100, 0.3f);
    const auto silence = [this] { play (6, 0.0f); };   // a tick's worth at 48 kHz
    bool resting = false;

    for (int i = 0; i < 600 && ! resting; ++i)
    {
        silence();
        tickDrew();
        resting = editor->tickIntervalMs() == BrivoxEditor::restingTimerIntervalMs;
    }

    EXPECT_TRUE (resting);
}

TEST_F (EditorPaceTest, TheFirstChangeAfterRestIsDrawnAtOnceAndSpeedsThePollUp)
{
    // What a host, the user or the audio can change while the window rests: each is drawn by the very
    // next tick, which puts the poll back to its full rate.
    const std::vector<std::pair<const char*, std::function<void()>>> changes {
        { "WILD from the host", [this] { guitest::setParameter (processor, "wild", 0.77f); } },
        { "TWIN from the host", [this] { guitest::setParameter (processor, "twin", 0.0f); } },
        { "audio arriving",     [this] { play (6, 0.3f); } },
        { "roll from the host", [this] { guitest::setParameter (processor, "roll", 1179.0f); } },   // last: the dice fly for a while
    };

    for (const auto& [what, change] : changes)
    {
        SCOPED_TRACE (what);
        ASSERT_TRUE (tickUntilResting (600));

        change();
        EXPECT_TRUE (tickDrew());
        EXPECT_EQ (editor->tickIntervalMs(), BrivoxEditor::timerIntervalMs);
    }
}

TEST_F (EditorPaceTest, ThrowingTheDiceWhileRestingAnimatesAtTheFullRate)
{
    ASSERT_TRUE (tickUntilResting (600));
    auto* dice = guitest::findChild<brivox::DicePair> (*editor);
    ASSERT_NE (dice, nullptr);

    // The dice's clock is held: the throw is 900 ms long whatever a tick costs.
    constexpr double thrown = 100000.0;
    diceClock.holdAt (thrown);
    editor->rollPressed();
    EXPECT_TRUE (dice->isThrowing());
    EXPECT_EQ (editor->tickIntervalMs(), BrivoxEditor::timerIntervalMs);

    // The throw moves on every tick, so the poll stays at the full rate until the dice land.
    for (int i = 1; i <= 5; ++i)
    {
        diceClock.holdAt (thrown + 150.0 * i);
        EXPECT_TRUE (tickDrew());
        EXPECT_EQ (editor->tickIntervalMs(), BrivoxEditor::timerIntervalMs);
    }
}

TEST_F (EditorPaceTest, RestsDeeperOnlyWhileNoHostBlockComes)
{
    // Silence that keeps arriving (a host with its transport stopped) keeps the poll at the resting rate,
    // for the first audio after it must show within about 100 ms.
    play (100, 0.3f);
    bool resting = false;

    for (int i = 0; i < 600 && ! resting; ++i)
    {
        play (6, 0.0f);
        tickDrew();
        resting = editor->tickIntervalMs() == BrivoxEditor::restingTimerIntervalMs;
    }

    ASSERT_TRUE (resting);

    for (int i = 0; i < 3 * BrivoxEditor::deepRestAfterBlocklessTicks; ++i)
    {
        play (6, 0.0f);
        tickDrew();
        ASSERT_EQ (editor->tickIntervalMs(), BrivoxEditor::restingTimerIntervalMs) << "tick " << i;
    }

    // No block at all (no audio device, or a host that stopped calling): deeper, after a while.
    int ticks = 0;

    while (editor->tickIntervalMs() != BrivoxEditor::deepRestTimerIntervalMs && ticks < 600)
    {
        EXPECT_FALSE (tickDrew());
        ++ticks;
    }

    EXPECT_EQ (ticks, BrivoxEditor::deepRestAfterBlocklessTicks);

    // The first block after it is drawn by the next tick, at the full rate again.
    play (6, 0.3f);
    EXPECT_TRUE (tickDrew());
    EXPECT_EQ (editor->tickIntervalMs(), BrivoxEditor::timerIntervalMs);
}

TEST_F (EditorPaceTest, AParameterSetOnTheMessageThreadWakesADeepRestAtOnce)
{
    const auto restDeeply = [this]
    {
        for (int i = 0; i < 600 && editor->tickIntervalMs() != BrivoxEditor::deepRestTimerIntervalMs; ++i)
            tickDrew();

        return editor->tickIntervalMs() == BrivoxEditor::deepRestTimerIntervalMs;
    };

    // A deep rest waits a quarter of a second: a change made on the message thread must not wait for it.
    // (The roll is left out: its dice fly for a while in real time, and the ticks here come at once.)
    for (const auto* id : { "wild", "mix", "out", "twin" })
    {
        SCOPED_TRACE (id);
        ASSERT_TRUE (restDeeply());

        auto* parameter = processor.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr);
        parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.2f : 0.8f);
        EXPECT_EQ (editor->tickIntervalMs(), BrivoxEditor::timerIntervalMs);   // before any tick
    }

    // Set from another thread (a host's automation on its audio thread), the timer is left alone: the
    // next tick finds the change and speeds the poll up.
    ASSERT_TRUE (restDeeply());
    std::thread host ([this] { guitest::setParameter (processor, "wild", 0.31f); });
    host.join();
    EXPECT_EQ (editor->tickIntervalMs(), BrivoxEditor::deepRestTimerIntervalMs);
    EXPECT_TRUE (tickDrew());
    EXPECT_EQ (editor->tickIntervalMs(), BrivoxEditor::timerIntervalMs);
}

// Over the editor but on no part of it that has a tip (the scope, the cards), no tip can show: no tooltip window
// polls there either. On a control it is made, and a tip shows once the pointer has rested there for the delay;
// it stays for half a second after the pointer has left a control (within that time the framework shows the next
// tip at once).
TEST_F (EditorPaceTest, TheTooltipWindowPollsOnlyWhereATipCanShow)
{
    // The window lies away from the display's middle, where the real pointer rests: windows of other tests on the
    // same display, mapped under it, would send this one the real pointer's crossings while the loop runs.
    guitest::ToleratedXErrors toleratedXErrors;
    editor->setTopLeftPosition (700, 600);
    editor->addToDesktop (0);
    ASSERT_NE (editor->getPeer(), nullptr);

    juce::Component* scope = nullptr;
    juce::Slider* knob = nullptr;
    juce::TextButton* button = nullptr;

    for (auto* child : editor->getChildren())
    {
        if (auto* slider = dynamic_cast<juce::Slider*> (child); slider != nullptr && knob == nullptr)
            knob = slider;

        if (auto* textButton = dynamic_cast<juce::TextButton*> (child); textButton != nullptr && textButton->getButtonText() == "ROLL")
            button = textButton;

        if (dynamic_cast<ScopeView*> (child) != nullptr)
            scope = child;
    }

    ASSERT_NE (scope, nullptr);
    ASSERT_NE (knob, nullptr);
    ASSERT_NE (button, nullptr);
    ASSERT_TRUE (knob->getTooltip().isNotEmpty());

    auto& window = *editor->getPeer();
    const auto tooltipWindow = [this] { return guitest::findChild<juce::TooltipWindow> (*editor); };

    guitest::movePointer (window, scope->getBounds().getCentre().toFloat());
    tickDrew();
    EXPECT_EQ (tooltipWindow(), nullptr) << "on the scope";

    guitest::movePointer (window, knob->getBounds().getCentre().toFloat());
    tickDrew();
    ASSERT_NE (tooltipWindow(), nullptr) << "on a knob";

    // The framework's window shows the knob's tip after the pointer has rested there for its delay (700 ms),
    // on its own timer, to a program whose window has the focus; the message loop runs until it has.
    // (The focus is asked for again now and then, as another test's window may take it.)
    const auto shown = [&] { return tooltipWindow() != nullptr && tooltipWindow()->isVisible(); };

    for (int i = 0; i < 5000 && ! shown(); ++i)
    {
        if (i % 200 == 0)
            window.grabFocus();

        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    ASSERT_TRUE (shown());
    EXPECT_EQ (tooltipWindow()->getTipFor (*knob), knob->getTooltip());

    // From the knob across the scope to a button, a tick on each: the window stays while it crosses.
    tickDrew();
    guitest::movePointer (window, scope->getBounds().getCentre().toFloat());
    tickDrew();
    EXPECT_NE (tooltipWindow(), nullptr) << "crossing the scope";
    guitest::movePointer (window, button->getBounds().getCentre().toFloat());
    tickDrew();
    EXPECT_NE (tooltipWindow(), nullptr) << "on a button";

    // Resting on the scope for longer than that, it goes.
    guitest::movePointer (window, scope->getBounds().getCentre().toFloat());
    tickDrew();
    juce::Thread::sleep (600);
    tickDrew();
    EXPECT_EQ (tooltipWindow(), nullptr) << "resting on the scope";
    editor->removeFromDesktop();
}

TEST_F (EditorPaceTest, NoTooltipWindowPollsWhileThePointerIsElsewhere)
{
    // The pointer is over no editor here: the tooltip window (and its poll of the pointer) is not made,
    // and one made while the pointer was over the editor goes with the next tick after it has left.
    tickDrew();
    EXPECT_EQ (guitest::findChild<juce::TooltipWindow> (*editor), nullptr);

    // The pointer comes over the editor in a window of its own, and leaves it, as the window system tells it.
    guitest::ToleratedXErrors toleratedXErrors;
    editor->addToDesktop (0);
    ASSERT_NE (editor->getPeer(), nullptr);
    guitest::movePointer (*editor->getPeer(), { 100.0f, 100.0f });
    tickDrew();
    EXPECT_NE (guitest::findChild<juce::TooltipWindow> (*editor), nullptr);

    guitest::movePointer (*editor->getPeer(), { -50.0f, -50.0f });
    tickDrew();
    EXPECT_EQ (guitest::findChild<juce::TooltipWindow> (*editor), nullptr);
    editor->removeFromDesktop();
}
