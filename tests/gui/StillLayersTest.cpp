// The editor keeps what stays put between ticks (backdrop, header, panels, read-out and the views' still
// layers) in a cached image. These tests check that the cache never shows a stale picture and that a view
// painted outside the editor still paints all of itself.
#include "GuiTestProcessor.h"
#include "GuiTestSupport.h"
#include "engine/BrivoxProcessor.h"
#include "gui/BrivoxEditor.h"
#include "gui/ChainView.h"
#include "gui/DicePair.h"
#include "gui/Palette.h"
#include "gui/ScopeView.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    /** Pixels in which two images of the same size differ at all. */
    int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return a.getWidth() * a.getHeight() + 1;

        const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData second (b, juce::Image::BitmapData::readOnly);
        int count = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (first.getPixelColour (x, y) != second.getPixelColour (x, y))
                    ++count;

        return count;
    }

    using guitest::findChild;

    /** A view painted on its own over the window background colour, the way the view tests paint. */
    juce::Image paintAlone (juce::Component& view)
    {
        return guitest::draw (view.getWidth(), view.getHeight(), neon::Palette::background,
                              [&view] (juce::Graphics& g) { view.paintEntireComponent (g, true); });
    }

    /** Some signal in the scope rings and level meters, so that the moving layers have something to show. */
    void play (BrivoxProcessor& processor)
    {
        processor.prepareToPlay (44100.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (int block = 0; block < 20; ++block)
        {
            for (int i = 0; i < 512; ++i)
            {
                const auto sample = (float) (0.3 * std::sin (0.0313 * (block * 512 + i)));
                buffer.setSample (0, i, sample);
                buffer.setSample (1, i, -sample);
            }

            processor.processBlock (buffer, midi);
        }
    }

    class StillLayersTest : public ::testing::Test
    {
    protected:
        StillLayersTest()
        {
            guitest::setRollAndTwin (processor, 7, true);
            play (processor);
        }

        BrivoxProcessor processor;
    };
}

TEST_F (StillLayersTest, AnOpenEditorShowsEveryChangeLikeAFreshEditor)
{
    BrivoxEditor editor (processor);
    const auto first = guitest::render (editor);

    // Each change alters something in the cached layers: the read-out, the dice, the cards, their size.
    const std::function<void()> changes[] {
        [this] { guitest::setParameter (processor, "roll", 1179.0f); },
        [this] { guitest::setParameter (processor, "wild", 0.9f); },
        [this] { guitest::setParameter (processor, "twin", 0.0f); },
        [this] { guitest::setParameter (processor, "mix", 0.4f); },
        [this] { guitest::setParameter (processor, "roll", 36.0f); guitest::setParameter (processor, "twin", 1.0f); },
    };

    for (size_t i = 0; i < std::size (changes); ++i)
    {
        changes[i]();
        const auto shown = guitest::render (editor);

        BrivoxEditor fresh (processor);
        EXPECT_EQ (differingPixels (shown, guitest::render (fresh)), 0) << "change " << i;
        EXPECT_GT (differingPixels (shown, first), 0) << "change " << i;
    }

    editor.setSize (500, 260);
    const auto small = guitest::render (editor);
    BrivoxEditor fresh (processor);
    fresh.setSize (500, 260);
    EXPECT_EQ (differingPixels (small, guitest::render (fresh)), 0);
}

TEST_F (StillLayersTest, TicksRepaintTheSamePictureAsAFreshEditor)
{
    BrivoxEditor editor (processor);
    editor.timerCallback();
    guitest::render (editor);
    editor.timerCallback();
    const auto ticked = guitest::render (editor);

    // A fresh editor on the same rings, with its scope brought to the same two updates.
    BrivoxEditor fresh (processor);
    fresh.timerCallback();
    fresh.timerCallback();
    EXPECT_EQ (differingPixels (ticked, guitest::render (fresh)), 0);
}

TEST_F (StillLayersTest, AViewPaintedOutsideTheEditorPaintsBothLayers)
{
    BrivoxEditor editor (processor);
    editor.timerCallback();
    guitest::render (editor);

    auto* chain = findChild<brivox::ChainView> (editor);
    auto* scope = findChild<brivox::ScopeView> (editor);
    auto* dice = findChild<brivox::DicePair> (editor);
    ASSERT_NE (chain, nullptr);
    ASSERT_NE (scope, nullptr);
    ASSERT_NE (dice, nullptr);

    brivox::ChainView lonelyChain (processor);
    lonelyChain.setBounds (chain->getBounds());
    brivox::DicePair lonelyDice (processor);
    lonelyDice.setBounds (dice->getBounds());

    EXPECT_EQ (differingPixels (paintAlone (*chain), paintAlone (lonelyChain)), 0);
    EXPECT_EQ (differingPixels (paintAlone (*dice), paintAlone (lonelyDice)), 0);

    // The editor's scope has had two updates (construction and one tick); so has this one.
    brivox::ScopeView lonelyScope (processor);
    lonelyScope.setBounds (scope->getBounds());
    lonelyScope.update();
    lonelyScope.update();
    EXPECT_EQ (differingPixels (paintAlone (*scope), paintAlone (lonelyScope)), 0);
}
