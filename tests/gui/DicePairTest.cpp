/*
 * Checks the view with the two dice: which faces a roll number gives, where the pips sit, how a
 * throw moves and what a press does. Faces, pip tables and motion are static or free functions and
 * data, so they are tested with plain numbers and no waiting. The painting tests render a view of
 * 250 x 98 whose dice were never thrown, which keeps them at rest, and then use the tested faces
 * and tables to find the pixels to look at.
 */
#include "gui/DicePair.h"
#include "GuiTestProcessor.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brivox;

namespace
{
    // A press at (20, 20) with the given buttons and keys, passed straight to the mouse handlers.
    // The modifiers decide which button it stands for.
    juce::MouseEvent pressOn (juce::Component& component, juce::ModifierKeys modifiers)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), { 20.0f, 20.0f }, modifiers,
                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                 &component, &component, now, { 20.0f, 20.0f }, now, 1, false };
    }

    class DicePairTest : public ::testing::Test
    {
    protected:
        // Sets the roll through the parameters and not through startRoll, so the picture shows the
        // dice lying still on their final faces.
        juce::Image paintRoll (int rollNumber, bool twin)
        {
            guitest::setRollAndTwin (processor, rollNumber, twin);
            dice.setBounds (0, 0, 250, 98);
            return guitest::render (dice);
        }

        BrivoxProcessor processor;
        brivox::DicePair dice { processor };
    };
}

TEST_F (DicePairTest, FacesOfRollNumbers)
{
    struct Case { int roll, one, two; };
    // 35 and 36 lie on either side of the point where both dice wrap from 6 to 1. 215 and 216 do
    // the same one full round later, as there are 36 pairs of faces.
    const Case cases[] { { 7, 2, 2 }, { 35, 6, 6 }, { 36, 1, 1 }, { 9999, 4, 5 }, { 1, 2, 1 }, { 215, 6, 6 }, { 216, 1, 1 } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (brivox::dieOneFace (c.roll), c.one) << c.roll;
        EXPECT_EQ (brivox::dieTwoFace (c.roll), c.two) << c.roll;
        // The second face written out without a remainder: for 9999 it is 1666 - 277 * 6 + 1 = 5.
        EXPECT_EQ (brivox::dieTwoFace (c.roll), c.roll / 6 - (c.roll / 36) * 6 + 1) << c.roll;
    }
}

TEST_F (DicePairTest, PipTablesHoldExactlyTheFacesPips)
{
    for (size_t face = 1; face <= 6; ++face)
    {
        for (size_t pip = 0; pip < 6; ++pip)
        {
            // Each face has a row of six entries, with its pips first and the unused ones after
            // them. Code that walks a row has to stop at the face value, as the rest hold no
            // position.
            const bool used = pip < face;
            const auto x = brivox::DicePair::pipX[face - 1][pip];
            const auto y = brivox::DicePair::pipY[face - 1][pip];
            // Both coordinates of a used pip are above zero, which is how it is told from an
            // unused entry.
            EXPECT_EQ (used, x > 0.0f && y > 0.0f) << face << "/" << pip;

            // Every pip of a face is the mirror of another one through the centre.
            if (used)
            {
                bool mirrored = false;

                // The search includes the pip itself, so the centre pip of an odd face counts as
                // its own mirror. Positions are fractions of the die's side, so the mirror of x is
                // 1 - x.
                for (size_t other = 0; other < face; ++other)
                    mirrored |= std::abs (brivox::DicePair::pipX[face - 1][other] - (1.0f - x)) < 1.0e-6f
                             && std::abs (brivox::DicePair::pipY[face - 1][other] - (1.0f - y)) < 1.0e-6f;

                EXPECT_TRUE (mirrored) << face << "/" << pip;
            }
        }
    }
}

TEST_F (DicePairTest, TumbleStartsAndSettles)
{
    using brivox::DicePair;

    // The arguments are the die, the milliseconds since the throw and the face to end on. While
    // the die tumbles the face comes from the time alone, so it starts at 1 and not at 4.
    const auto first = DicePair::motionAt (0, 0.0, 4);
    EXPECT_EQ (first.face, 1);
    EXPECT_FLOAT_EQ (first.lift, 0.0f);
    EXPECT_FLOAT_EQ (first.angle, 0.0f);

    const auto second = DicePair::motionAt (1, 0.0, 4);
    EXPECT_EQ (second.face, 1);
    // The second die starts at another point of its swing, already about 13.9 up and turned by
    // about -2.19, so the two do not move in step.
    EXPECT_NEAR (second.lift, 14.0 * std::abs (std::sin (1.7)), 1.0e-5);
    EXPECT_NEAR (second.angle, -2.6 * std::sin (1.0), 1.0e-5);

    // Faces step every 75 ms, die 2 37 ms ahead: at 899 ms die 1 is in step 11 (face 6), die 2 in step 12 (face 1).
    const auto late = DicePair::motionAt (0, 899.0, 4);
    EXPECT_EQ (late.face, 6);
    EXPECT_EQ (DicePair::motionAt (1, 899.0, 4).face, 1);
    EXPECT_LT (std::abs (late.lift), 1.0e-4f);
    EXPECT_LT (std::abs (late.angle), 1.0e-4f);
    // 150 / 75 is exactly 2, and a step begins on its boundary, so this is already the third face.
    EXPECT_EQ (DicePair::motionAt (0, 150.0, 4).face, 3);
    EXPECT_EQ (DicePair::motionAt (1, 150.0, 4).face, 3);    // (37 + 150) / 75 = 2.49

    // From 900 ms on, that moment included, both dice show the final face. Lift and angle are
    // compared exactly because they are set to zero here and no longer fade.
    for (const double elapsed : { 900.0, 901.0, 10000.0 })
    {
        for (int die = 0; die < 2; ++die)
        {
            const auto resting = DicePair::motionAt (die, elapsed, 4);
            EXPECT_EQ (resting.face, 4);
            EXPECT_EQ (resting.lift, 0.0f);
            EXPECT_EQ (resting.angle, 0.0f);
        }
    }
}

TEST_F (DicePairTest, NewViewShowsNoThrowAndStartRollStartsOne)
{
    // A start this far in the past puts the elapsed time beyond the 900 ms of a tumble, so a new
    // view shows its dice at rest.
    EXPECT_EQ (dice.getRollStartMs(), -10000.0);
    const auto before = juce::Time::getMillisecondCounterHiRes();
    dice.startRoll();
    EXPECT_GE (dice.getRollStartMs(), before);
    // Together with the check above this brackets the start between two clock readings, so the
    // test needs no tolerance.
    EXPECT_LE (dice.getRollStartMs(), juce::Time::getMillisecondCounterHiRes());
}

TEST_F (DicePairTest, EveryPressRollsOnce)
{
    dice.mouseDown (pressOn (dice, {}));   // no callback yet: ignored

    int rolls = 0;
    dice.onRoll = [&rolls] { ++rolls; };

    // Every button counts as a press, and held keys make no difference.
    const juce::ModifierKeys presses[] { juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::rightButtonModifier,
                                         juce::ModifierKeys::middleButtonModifier,
                                         juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier
                                                             | juce::ModifierKeys::commandModifier) };

    for (const auto& modifiers : presses)
    {
        const int before = rolls;
        dice.mouseDown (pressOn (dice, modifiers));
        EXPECT_EQ (rolls, before + 1);
        // The release must not roll as well, or one click would throw the dice twice.
        dice.mouseUp (pressOn (dice, modifiers));
        EXPECT_EQ (rolls, before + 1);
    }
}

TEST_F (DicePairTest, PaintedPipsSitOnTheirCentres)
{
    struct Case { int roll; bool twin; };
    // The cases cover the faces 1, 2, 4, 5 and 6, and show a switched-off second die both without
    // a centre pip (face 2) and with one (face 5).
    const Case cases[] { { 7, true }, { 7, false }, { 35, true }, { 36, true }, { 9999, true }, { 9999, false } };

    // At 250 x 98 the dice are the squares (46, 7, 68, 68) and (136, 7, 68, 68).
    const juce::Rectangle<float> squares[] { { 46.0f, 7.0f, 68.0f, 68.0f }, { 136.0f, 7.0f, 68.0f, 68.0f } };

    for (const auto& c : cases)
    {
        const auto image = paintRoll (c.roll, c.twin);
        guitest::savePng (image, "dice-" + juce::String (c.roll) + (c.twin ? "-twin" : "-single"));

        for (int die = 0; die < 2; ++die)
        {
            const int face = die == 0 ? brivox::dieOneFace (c.roll) : brivox::dieTwoFace (c.roll);
            // The first die is always on; only the second follows the twin switch.
            const bool on = die == 0 || c.twin;
            const auto pipColour = ! on ? brivox::DicePair::switchedOffPipColour
                                        : (die == 0 ? brivox::DicePair::dieOnePipColour : brivox::DicePair::dieTwoPipColour);
            const auto& square = squares[die];

            for (int pip = 0; pip < face; ++pip)
            {
                const auto px = square.getX() + 68.0f * brivox::DicePair::pipX[(size_t) face - 1][(size_t) pip];
                const auto py = square.getY() + 68.0f * brivox::DicePair::pipY[(size_t) face - 1][(size_t) pip];
                EXPECT_LE (guitest::distance (image.getPixelAt ((int) px, (int) py), pipColour), 2)
                    << "roll " << c.roll << " die " << die + 1 << " pip " << pip;
            }

            // Faces without a centre pip show the body there: the middle of its diagonal gradient.
            if (face % 2 == 0)
            {
                const auto body = on ? juce::Colour (0xfff7f8fa).interpolatedWith (juce::Colour (0xffc9d0da), 0.5f)
                                     : juce::Colour (0xff5b6677).interpolatedWith (juce::Colour (0xff3c4553), 0.5f);
                EXPECT_LE (guitest::distance (image.getPixelAt ((int) square.getCentreX(), (int) square.getCentreY()), body), 3)
                    << "roll " << c.roll << " die " << die + 1;
            }
        }
    }
}

TEST_F (DicePairTest, SecondLabelSaysWhenDieTwoIsOff)
{
    // Measures the ink below the second die: the distance between the leftmost and rightmost
    // clearly opaque pixels in the right half, from y 84 down. If there is none the result is 250
    // at the left and -1 at the right, so -251, and the check for more than 10 fails.
    auto labelWidth = [] (const juce::Image& image)
    {
        int left = image.getWidth(), right = -1;

        for (int y = 84; y < 98; ++y)
            for (int x = 125; x < 250; ++x)
                if (image.getPixelAt (x, y).getAlpha() > 100)
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                }

        return right - left;
    };

    const auto on = labelWidth (paintRoll (7, true));
    const auto off = labelWidth (paintRoll (7, false));
    EXPECT_GT (on, 10);
    // The label for a switched-off die is longer, so a width that grows by more than 10 shows the
    // change without reading the text.
    EXPECT_GT (off, on + 10);
}
