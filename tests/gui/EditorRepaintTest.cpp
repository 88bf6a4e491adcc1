// Nothing to draw, nothing drawn: the editor's timer repaints only what changed since the last tick. A recorder
// installed as the editor's cached image sees every repaint that the editor or any of its children asks for.
#include "GuiTestProcessor.h"
#include "GuiTestSupport.h"
#include "HeldClock.h"
#include "plugin/BrivoxProcessor.h"
#include "gui/BrivoxEditor.h"
#include "gui/ChainView.h"
#include "gui/DicePair.h"
#include "gui/ScopeView.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brivox;

namespace
{
    /** Collects the areas the editor is asked to repaint, and stops them there. */
    struct RepaintRecorder final : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { areas.add (juce::Rectangle<int> (0, 0, 1 << 20, 1 << 20)); return false; }
        bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return false; }
        void releaseResources() override {}

        juce::RectangleList<int> areas;
    };

    using guitest::findChild;

    /** Audio through the processor, continued where the last call stopped; silence when the level is 0. */
    void play (BrivoxProcessor& processor, int& position, int blocks, float level)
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

    class EditorRepaintTest : public ::testing::Test
    {
    protected:
        EditorRepaintTest()
        {
            guitest::setRollAndTwin (processor, 2894, true);
            processor.prepareToPlay (48000.0, 256);
            editor = std::make_unique<BrivoxEditor> (processor, diceClock.reader());
            editor->setVisible (true);                    // a hidden component ignores repaints
            editor->setCachedComponentImage (recorder);   // the editor owns it from here
            scope = findChild<brivox::ScopeView> (*editor);
            chain = findChild<brivox::ChainView> (*editor);
            dice = findChild<brivox::DicePair> (*editor);
        }

        /** One timer tick; the areas it asked to repaint. */
        juce::RectangleList<int> tick()
        {
            recorder->areas.clear();
            editor->timerCallback();
            return recorder->areas;
        }

        /** Ticks until one repaints nothing, at most this many; how many it took (-1 if none rested). */
        int ticksUntilRest (int most, const std::function<void()>& betweenTicks = {})
        {
            for (int i = 1; i <= most; ++i)
            {
                if (betweenTicks)
                    betweenTicks();

                if (tick().isEmpty())
                    return i;
            }

            return -1;
        }

        juce::Rectangle<int> inEditor (juce::Component* view, juce::Rectangle<int> area) const
        {
            return area + view->getPosition();
        }

        BrivoxProcessor processor;
        guitest::HeldClock diceClock;   // runs until a test holds it
        int position = 0;
        std::unique_ptr<BrivoxEditor> editor;
        RepaintRecorder* recorder = new RepaintRecorder();
        brivox::ScopeView* scope = nullptr;
        brivox::ChainView* chain = nullptr;
        brivox::DicePair* dice = nullptr;
    };
}

TEST_F (EditorRepaintTest, AFrozenHostDrawsOnceAndThenNothing)
{
    ASSERT_NE (scope, nullptr);
    play (processor, position, 100, 0.3f);

    // The first tick draws what the audio left; then, with no new audio, the spectrum's fall runs out
    // (the picture stops moving once every band has settled) and the ticks repaint nothing.
    EXPECT_FALSE (tick().isEmpty());
    const int ticks = ticksUntilRest (400);
    EXPECT_GT (ticks, 0);

    for (int i = 0; i < 30; ++i)
    {
        const auto areas = tick();
        EXPECT_TRUE (areas.isEmpty()) << "tick " << i << ": " << (areas.isEmpty() ? juce::String() : areas.getRectangle (0).toString());
    }
}

TEST_F (EditorRepaintTest, SilenceThatKeepsArrivingDrawsOnceAndThenRests)
{
    play (processor, position, 100, 0.3f);
    tick();

    // Between ticks a tick's worth of silence arrives (33 ms at 48 kHz: about six blocks of 256). Once the
    // rings hold only silence and the levels have fallen below what is drawn, nothing is repainted any more.
    const auto silence = [this] { play (processor, position, 6, 0.0f); };
    const int ticks = ticksUntilRest (600, silence);
    EXPECT_GT (ticks, 0);

    for (int i = 0; i < 30; ++i)
    {
        silence();
        const auto areas = tick();
        EXPECT_TRUE (areas.isEmpty()) << "tick " << i << ": " << (areas.isEmpty() ? juce::String() : areas.getRectangle (0).toString());
    }
}

TEST_F (EditorRepaintTest, ATickRepaintsOnlyWhatMoved)
{
    tick();
    ticksUntilRest (600);
    const auto [waveArea, spectrumArea] = scope->movingAreas();
    const auto scopeMoving = inEditor (scope, waveArea).getUnion (inEditor (scope, spectrumArea));

    // Audio flowing: the scope's plots and the level bars, never the cards, the read-out or the dice.
    play (processor, position, 6, 0.3f);
    const auto flowing = tick();
    EXPECT_FALSE (flowing.isEmpty());

    juce::RectangleList<int> allowed (scopeMoving);

    for (int e = 0; e < numEffects; ++e)
        allowed.add (inEditor (chain, brivox::ChainView::levelBarBounds (e, chain->getWidth(), chain->getHeight())
                                          .getSmallestIntegerContainer().expanded (1)));

    for (const auto& area : flowing)
        EXPECT_TRUE (allowed.containsRectangle (area)) << area.toString();

    // A parameter that the cards show repaints the cards; a new roll also throws the dice, which move
    // until they land and are drawn once more at rest.
    ticksUntilRest (600);
    guitest::setParameter (processor, "wild", 0.31f);
    const auto wildChanged = tick();
    EXPECT_TRUE (wildChanged.containsRectangle (chain->getBounds()));

    // The dice's clock is held and moved on by 10 ms a tick, so that the count does not hang on how long a tick takes.
    constexpr double thrown = 100000.0;
    diceClock.holdAt (thrown);
    guitest::setParameter (processor, "roll", 1179.0f);
    const auto rolled = tick();
    EXPECT_TRUE (rolled.containsRectangle (chain->getBounds()));
    EXPECT_TRUE (rolled.containsRectangle (dice->getBounds()));

    int diceTicks = 0;

    for (int i = 1; i <= 200 && diceTicks == i - 1; ++i)
    {
        diceClock.holdAt (thrown + 10.0 * i);
        diceTicks += tick().containsRectangle (dice->getBounds()) ? 1 : 0;
    }

    EXPECT_EQ (diceTicks, 90);   // 900 ms of throw: 89 ticks in the air after the one that threw, one at rest
    EXPECT_EQ (ticksUntilRest (600), 1);

    // TWIN switches die 2 and the cards of die 2.
    guitest::setParameter (processor, "twin", 0.0f);
    const auto twinChanged = tick();
    EXPECT_TRUE (twinChanged.containsRectangle (chain->getBounds()));
    EXPECT_TRUE (twinChanged.containsRectangle (dice->getBounds()));
}
