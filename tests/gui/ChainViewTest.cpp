/*
 * Checks the view that shows one card per effect, laid out as two rows of six. The rules for
 * numbering, level bars and card positions are tested as plain static functions; the painting
 * tests set the roll, the twin switch and the levels on a processor, render the view at 912 x 148
 * and look at single pixels or compare two pictures. The pixel positions come from the same
 * cardBounds function that its own test pins to fixed numbers.
 */
#include "gui/ChainView.h"
#include "gui/Palette.h"
#include "GuiTestProcessor.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brivox;

namespace
{
    using Numbers = std::array<int, numEffects>;

    // The processor is declared before the view that is built on it, so the view is destroyed
    // first.
    class ChainViewTest : public ::testing::Test
    {
    protected:
        /** Stands in for the audio thread, which publishes the levels in the running plug-in. */
        void setActivity (EffectId id, float level)
        {
            // The getter gives read-only access. The cast is allowed because the processor itself
            // is not const, and the levels are atomics, so storing one needs no lock.
            auto& activity = const_cast<std::array<std::atomic<float>, numEffects>&> (processor.getEffectActivity());
            activity[(size_t) toIndex (id)].store (level);
        }

        juce::Image paintRoll (int rollNumber, bool twin)
        {
            // Sets the parameters before drawing. Levels stored by an earlier setActivity are
            // still there when the view paints.
            guitest::setRollAndTwin (processor, rollNumber, twin);
            view.setBounds (0, 0, 912, 148);
            return guitest::draw (912, 148, neon::Palette::background, [this] (juce::Graphics& g) { view.paintEntireComponent (g, true); });
        }

        /** Centre of a card's dot: the 9 x 9 disc at (10, 10) inside the card. */
        static juce::Point<int> dotCentre (EffectId id)
        {
            const auto card = brivox::ChainView::cardBounds (toIndex (id), 912, 148);
            return { card.getX() + 14, card.getY() + 14 };
        }

        BrivoxProcessor processor;
        brivox::ChainView view { processor };
    };
}

TEST_F (ChainViewTest, NumbersFollowTheProcessingOrder)
{
    // Each row gives the expected number per card, with 0 for a card that is off.
    struct Case { const char* what; Roll roll; Numbers numbers; };

    // Built by hand so that the full processing order shows: GRIT, FILTER, CHORUS, PHASER, FLANGE,
    // RING-MOD, TAPE, PULSE, AUTO-PAN, STUTTER, ECHO, SPACE. Switched-off effects leave no gap, so
    // with roll 1 and a single die SPACE moves up from 12 to 3.
    Roll allOn;
    allOn.enabled.fill (true);

    // EffectId order: FILTER GRIT CHORUS ECHO SPACE PULSE PHASER FLANGE RING-MOD AUTO-PAN TAPE STUTTER.
    const Case cases[] {
        { "roll 1, twin", makeRoll (1, 0.5f, true), { 2, 1, 0, 0, 5, 0, 0, 0, 0, 4, 3, 0 } },
        { "roll 1, single", makeRoll (1, 0.5f, false), { 2, 1, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0 } },
        { "roll 7, twin", makeRoll (7, 0.5f, true), { 2, 1, 0, 0, 8, 5, 0, 3, 0, 6, 4, 7 } },
        { "roll 7, single", makeRoll (7, 0.5f, false), { 2, 1, 0, 0, 4, 3, 0, 0, 0, 0, 0, 0 } },
        { "all on", allOn, { 2, 1, 3, 11, 12, 8, 4, 5, 6, 9, 7, 10 } },
        { "all off", Roll(), { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (brivox::ChainView::chainNumbers (c.roll), c.numbers) << c.what;
}

TEST_F (ChainViewTest, BarFractionSpansMinusFiftyToZeroDecibels)
{
    // Pairs of level and expected fraction, worked out as (dB + 50) / 50 and held between 0 and 1.
    // A level of 0 or below has no decibel value and gives an empty bar; -6 dB gives 44 / 50 =
    // 0.88.
    const std::pair<float, float> cases[] {
        { 0.0f, 0.0f }, { -1.0f, 0.0f }, { 1.0f, 1.0f }, { 2.0f, 1.0f },
        { 0.1f, 0.6f },                                    // -20 dB: 30 of the 50 dB
        { std::pow (10.0f, -50.0f / 20.0f), 0.0f },        // -50 dB
        { std::pow (10.0f, -70.0f / 20.0f), 0.0f },
        { std::pow (10.0f, -6.0f / 20.0f), 44.0f / 50.0f },
    };

    for (const auto& [activity, fraction] : cases)
    {
        EXPECT_NEAR (brivox::ChainView::barFraction (activity, true), fraction, 1.0e-5f) << activity;
        // An effect that is off has an empty bar at every level, so a level left over from earlier
        // does not show.
        EXPECT_EQ (brivox::ChainView::barFraction (activity, false), 0.0f) << activity;
    }
}

TEST_F (ChainViewTest, CardsFillTheViewWithEightPixelGaps)
{
    // Six cards of 145 with gaps of 8 put the columns 153 apart. They end at 765 + 145 = 910, and
    // the 2 pixels left by rounding down stay free at the right. The rows are 70 high, so the
    // second starts at 78 and ends at 148.
    const int columnsX[] { 0, 153, 306, 459, 612, 765 };

    for (int e = 0; e < numEffects; ++e)
        EXPECT_EQ (brivox::ChainView::cardBounds (e, 912, 148), juce::Rectangle<int> (columnsX[e % 6], e < 6 ? 0 : 78, 145, 70)) << e;
}

TEST_F (ChainViewTest, DotsShowWhichEffectsAreOn)
{
    for (const bool twin : { true, false })
    {
        const auto image = paintRoll (7, twin);
        guitest::savePng (image, juce::String ("chain-7-") + (twin ? "twin" : "single"));
        // Worked out anew from the same inputs the view has, so the expected dots follow the roll
        // rules instead of a second table.
        const auto roll = makeRoll (7, processor.getWild(), twin);

        for (int e = 0; e < numEffects; ++e)
        {
            const auto id = static_cast<EffectId> (e);
            const auto expected = roll.isOn (id) ? neon::effectColours[(size_t) e] : neon::Palette::outline;
            EXPECT_LE (guitest::distance (image.getPixelAt (dotCentre (id).x, dotCentre (id).y), expected), 1)
                << effectName (id) << (twin ? " twin" : " single");
        }
    }
}

TEST_F (ChainViewTest, LevelBarsFillWithActivity)
{
    // Roll 7 has GRIT, FILTER, SPACE and PULSE on; PHASER is off.
    setActivity (EffectId::grit, 1.0f);
    // A level of 0.1 is -20 dB and fills 0.6 of the bar, 75 of its 125 pixels. The checks at 0.55
    // and 0.65 fall just before and just after that edge.
    setActivity (EffectId::filter, 0.1f);
    setActivity (EffectId::space, 0.0f);
    // Exactly -50 dB, the bottom of the scale: the effect is on, but its bar is still empty.
    setActivity (EffectId::pulse, std::pow (10.0f, -50.0f / 20.0f));
    setActivity (EffectId::phaser, 1.0f);

    const auto image = paintRoll (7, true);
    guitest::savePng (image, "chain-7-levels");

    // The bar runs from x + 10 over 125 pixels, in the row y + 61 .. y + 64.5.
    auto barPixel = [&image] (EffectId id, float fraction)
    {
        // Turns a fraction along the bar into a pixel in the row y + 62, inside the bar's height.
        const auto card = brivox::ChainView::cardBounds (toIndex (id), 912, 148);
        return image.getPixelAt (card.getX() + 10 + (int) (fraction * 125.0f), card.getY() + 62);
    };

    auto colourOf = [] (EffectId id) { return neon::effectColours[(size_t) toIndex (id)]; };

    EXPECT_LE (guitest::distance (barPixel (EffectId::grit, 0.98f), colourOf (EffectId::grit)), 2);
    EXPECT_LE (guitest::distance (barPixel (EffectId::filter, 0.55f), colourOf (EffectId::filter)), 2);
    EXPECT_LE (guitest::distance (barPixel (EffectId::filter, 0.65f), neon::Palette::well), 2);
    EXPECT_LE (guitest::distance (barPixel (EffectId::space, 0.1f), neon::Palette::well), 2);
    EXPECT_LE (guitest::distance (barPixel (EffectId::pulse, 0.1f), neon::Palette::well), 2);
    EXPECT_LE (guitest::distance (barPixel (EffectId::phaser, 0.5f), neon::Palette::well), 2);   // off: no bar, whatever the level
}

TEST_F (ChainViewTest, SingleDieDimsTheBottomRow)
{
    const auto twinImage = paintRoll (7, true);
    const auto singleImage = paintRoll (7, false);

    // The top row is the same either way but for the chain numbers, which count fewer effects; every bottom
    // card changes (FLANGE, TAPE, AUTO PAN and STUTTER lose their rims and numbers, the others' text turns to
    // "die 2 is off").
    for (int e = 0; e < 6; ++e)
    {
        auto card = brivox::ChainView::cardBounds (e, 912, 148);
        // Taken before card is cut below, because removeFromLeft changes card itself and leaves
        // only the 30 pixel strip at its right.
        const auto numberBox = juce::Rectangle<int> (card.getRight() - 30, card.getY() + 6, 22, 18);
        EXPECT_EQ (guitest::countChanged (twinImage, singleImage, card.removeFromLeft (card.getWidth() - 30), 0), 0) << e;
        // By now card is that right-hand strip, so this covers the part of it under the chain
        // number.
        EXPECT_EQ (guitest::countChanged (twinImage, singleImage, card.withTrimmedTop (24), 0), 0) << e;
        // Compares two booleans: the number box has to change on cards 4 and 5 and must stay the
        // same on the other four.
        EXPECT_EQ (guitest::countChanged (twinImage, singleImage, numberBox, 0) > 0, e == 4 || e == 5) << e;   // SPACE 8 -> 4, PULSE 5 -> 3
    }

    // A change of more than 8 in over 20 pixels leaves no doubt that each of these cards was
    // redrawn differently, whether its effect was on or already off.
    for (int e = 6; e < numEffects; ++e)
        EXPECT_GT (guitest::countChanged (twinImage, singleImage, brivox::ChainView::cardBounds (e, 912, 148), 8), 20) << e;
}

TEST_F (ChainViewTest, WildChangesTheTextOnly)
{
    guitest::setParameter (processor, "wild", 0.5f);
    const auto half = paintRoll (7, true);
    guitest::setParameter (processor, "wild", 1.0f);
    const auto full = paintRoll (7, true);

    const auto drive = brivox::ChainView::cardBounds (toIndex (EffectId::grit), 912, 148);
    // The strip from 26 to 60 below the card's top holds the text and ends above the level bar at
    // 61.
    EXPECT_GT (guitest::countChanged (half, full, drive.withTrimmedTop (26).withHeight (34), 8), 5);
    // The 14 x 14 box surrounds the dot, which must not change by a single pixel because the same
    // effects are on.
    EXPECT_EQ (guitest::countChanged (half, full, { drive.getX() + 8, drive.getY() + 8, 14, 14 }, 0), 0);
}
