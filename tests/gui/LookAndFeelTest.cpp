/*
 * Draws widgets with the neon look and feel into images and checks single pixels or pixel counts,
 * after one test that reads theme colours directly. The widgets are temporary: a test attaches the
 * fixture's look and feel, sets the state, renders, and detaches before the widget goes. Tooltip,
 * scroll bar and linear slider are drawn by calling the look and feel's own methods, so their
 * geometry comes from the arguments. Sampled points lie where one part alone should show, and the
 * tolerances leave room for rounding, gradients and smoothed edges.
 */
#include "gui/LookAndFeel.h"
#include "gui/Palette.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

using namespace brivox;

namespace
{
    class LookAndFeelTest : public ::testing::Test
    {
    protected:
        /** A knob of the given size and range at a value, drawn on its own. */
        juce::Image knob (int size, double minimum, double maximum, double value, bool enabled = true)
        {
            juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
            slider.setLookAndFeel (&lookAndFeel);
            // The range has to come before the value, because setValue clips to the current range.
            // A value of -12 set on a fresh slider (0 to 10) would end up as 0.
            slider.setRange (minimum, maximum);
            slider.setValue (value, juce::dontSendNotification);
            slider.setEnabled (enabled);
            slider.setBounds (0, 0, size, size);
            auto image = guitest::render (slider);
            // Detached while both are alive, so that no component still refers to the fixture's
            // look and feel when that is destroyed, which JUCE asserts.
            slider.setLookAndFeel (nullptr);
            return image;
        }

        // Pixels of alpha 200 or less are left out, so the faint smoothed rim of a shape does not
        // count as orange.
        static int countOrange (const juce::Image& image)
        {
            int count = 0;

            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (image.getPixelAt (x, y).getAlpha() > 200 && guitest::isOrange (image.getPixelAt (x, y)))
                        ++count;

            return count;
        }

        // Any alpha above 0 counts, even a barely covered edge pixel, so a result of 0 means that
        // nothing at all was painted.
        static int countVisible (const juce::Image& image)
        {
            int count = 0;

            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    count += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

            return count;
        }

        // Lives for one test and outlasts the widgets, which are locals of the helpers and test
        // bodies.
        neon::LookAndFeel lookAndFeel;
    };
}

TEST_F (LookAndFeelTest, ThemeColours)
{
    // The expected values are written out as ARGB numbers and not taken from Palette, so they do
    // not follow a change made there.
    const std::pair<int, juce::uint32> cases[] {
        { juce::ResizableWindow::backgroundColourId, 0xff1d242e },
        { juce::Slider::rotarySliderFillColourId, 0xfff2a33a },
        { juce::Slider::textBoxTextColourId, 0xff9ba7b6 },
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { juce::TextButton::buttonColourId, 0xff2c3644 },
        { juce::ToggleButton::tickColourId, 0xff4c8ad6 },
        { juce::TooltipWindow::outlineColourId, 0xff46536a },
        { juce::BubbleComponent::outlineColourId, 0xfff2a33a },
        { juce::TextEditor::outlineColourId, 0xb246536a },       // outline at 0.7: round (178.5) = 178, ties to even
        { juce::TextEditor::highlightColourId, 0x734c8ad6 },     // blue at 0.45: round (114.75) = 115
        { juce::HyperlinkButton::textColourId, 0xff9ba7b6 },
        { juce::ListBox::outlineColourId, 0xff46536a },
    };

    // The id is printed in hexadecimal, the form in which JUCE's headers declare the colour ids.
    for (const auto& [id, argb] : cases)
        EXPECT_EQ (lookAndFeel.findColour (id).getARGB(), argb) << std::hex << id;

    // The colour scheme is a separate table from the colour ids, so findColour above does not
    // cover it.
    const auto scheme = lookAndFeel.getCurrentColourScheme();
    EXPECT_EQ (scheme.getUIColour (juce::LookAndFeel_V4::ColourScheme::defaultFill).getARGB(), 0x994c8ad6u);   // 0.6 x 255 = 153
    EXPECT_EQ (scheme.getUIColour (juce::LookAndFeel_V4::ColourScheme::menuBackground).getARGB(), 0xff10151cu);
}

TEST_F (LookAndFeelTest, KnobSmallerThanEighteenPixelsDrawsNothing)
{
    // Sizes 17 and 18 sit on either side of the limit. The value is mid-range in both, so only the
    // size can make the difference.
    EXPECT_EQ (countVisible (knob (17, 0.0, 1.0, 0.5)), 0);
    EXPECT_GT (countVisible (knob (18, 0.0, 1.0, 0.5)), 0);
}

TEST_F (LookAndFeelTest, KnobBodyOnlyWhenLargeEnough)
{
    // 20 x 20: radius 7, line 2.5, body radius 7 - 1.25 - 4 = 1.75, too small: the centre stays empty.
    EXPECT_EQ (knob (20, 0.0, 1.0, 0.5).getPixelAt (10, 10).getAlpha(), 0);

    // 60 x 60: body radius 27 - 1.62 - 5.18 = 20.2, so the centre shows the body, between its two gradient ends.
    const auto centre = knob (60, 0.0, 1.0, 0.0).getPixelAt (30, 30);
    EXPECT_EQ (centre.getAlpha(), 255);
    // Halfway between the two ends is about red 38, green 46, blue 57. Each end is at least 16
    // away from that in each component.
    EXPECT_LT (guitest::distance (centre, juce::Colour (0xff36414f).interpolatedWith (juce::Colour (0xff161c24), 0.5f)), 12);
}

TEST_F (LookAndFeelTest, ValueArcStartsAtZeroOrAtTheStart)
{
    // Zero lies two thirds of the way through -24 to 12, so an arc begun at the minimum would be
    // long here. The values 6 and -12 then check an arc on either side of zero.
    EXPECT_EQ (countOrange (knob (80, -24.0, 12.0, 0.0)), 0);    // a neutral OUTPUT shows no arc
    EXPECT_GT (countOrange (knob (80, -24.0, 12.0, 6.0)), 20);
    EXPECT_GT (countOrange (knob (80, -24.0, 12.0, -12.0)), 20);
    EXPECT_EQ (countOrange (knob (80, 0.0, 1.0, 0.0)), 0);       // a unipolar knob at its minimum
    EXPECT_GT (countOrange (knob (80, 0.0, 1.0, 0.5)), 20);
}

TEST_F (LookAndFeelTest, DisabledKnobDrawsItsArcInOutline)
{
    // At the maximum the value arc has its full length, which gives the most pixels to find in
    // either colour.
    const auto image = knob (80, 0.0, 1.0, 1.0, false);
    EXPECT_EQ (countOrange (image), 0);
    // The absence of orange would also hold for a knob without an arc, so the outline colour has
    // to appear as well.
    EXPECT_GT (guitest::countNear (image, image.getBounds(), neon::Palette::outline, 6), 20);
}

TEST_F (LookAndFeelTest, ButtonFaces)
{
    // Returns the centre pixel of a 100 x 30 button. The button has no text, so no letter can
    // cover that point.
    auto face = [this] (juce::Colour background, bool toggled)
    {
        juce::TextButton button;
        button.setLookAndFeel (&lookAndFeel);
        button.setColour (juce::TextButton::buttonColourId, background);
        button.setClickingTogglesState (true);
        button.setToggleState (toggled, juce::dontSendNotification);
        button.setBounds (0, 0, 100, 30);
        const auto image = guitest::render (button);
        button.setLookAndFeel (nullptr);
        return image.getPixelAt (50, 15);
    };

    // Vertical gradient from the base brighter by 0.06 at y = 1 to darker by 0.12 at y = 29; pixel row 15 lies halfway.
    auto expected = [] (juce::Colour base) { return base.brighter (0.06f).interpolatedWith (base.darker (0.12f), 0.5f); };

    // A fully transparent background stands for no colour of its own and gives the standard face.
    // An opaque one is used as it is, until the button is toggled on, when blue replaces it.
    EXPECT_LE (guitest::distance (face (juce::Colours::transparentBlack, false), expected (neon::Palette::buttonFace)), 3);
    EXPECT_LE (guitest::distance (face (neon::Palette::orange, false), expected (neon::Palette::orange)), 3);
    EXPECT_LE (guitest::distance (face (neon::Palette::orange, true), expected (neon::Palette::blue)), 3);
}

TEST_F (LookAndFeelTest, SwitchKnobSlidesAndPillStaysLow)
{
    auto draw = [this] (bool on, int width, int height)
    {
        juce::ToggleButton toggle;
        toggle.setLookAndFeel (&lookAndFeel);
        toggle.setToggleState (on, juce::dontSendNotification);
        toggle.setBounds (0, 0, width, height);
        const auto image = guitest::render (toggle);
        toggle.setLookAndFeel (nullptr);
        return image;
    };

    // Height 40: pill 15 high from y 12.5, 27 wide from x 1; knob 10 across, centred at x 8.5 (off) or 20.5 (on).
    const auto off = draw (false, 120, 40);
    const auto on = draw (true, 120, 40);
    // The two sample columns swap roles. Off, the knob spans x 3.5 to 13.5 and covers column 8,
    // leaving the pill at 20. On, it spans 15.5 to 25.5 and covers column 20, leaving the pill at
    // 8. Row 19 is just above the centre line at y 20, away from smoothed edges.
    EXPECT_LE (guitest::distance (off.getPixelAt (8, 19), neon::Palette::textMuted), 3);
    EXPECT_LE (guitest::distance (off.getPixelAt (20, 19), neon::Palette::well), 3);
    EXPECT_LE (guitest::distance (on.getPixelAt (20, 19), neon::Palette::white), 3);
    EXPECT_LE (guitest::distance (on.getPixelAt (8, 19), neon::Palette::blue), 3);

    // However tall the button, the pill is at most 15 pixels high (plus a pixel of edge smoothing on each side).
    const auto tall = draw (false, 200, 100);
    int paintedRows = 0;

    // Column 18 crosses the pill to the right of the knob. A pill 15 high centred in 100 runs from
    // y 42.5 to 57.5 and so touches rows 42 to 57, which makes 16.
    for (int y = 0; y < tall.getHeight(); ++y)
        paintedRows += tall.getPixelAt (18, y).getAlpha() > 0 ? 1 : 0;

    EXPECT_GE (paintedRows, 15);
    EXPECT_LE (paintedRows, 17);
}

TEST_F (LookAndFeelTest, TooltipScrollBarAndLinearSlider)
{
    const auto tip = guitest::draw (160, 26, juce::Colours::transparentBlack, [this] (juce::Graphics& g)
    {
        lookAndFeel.drawTooltip (g, "Dry to effected.", 160, 26);
    });
    guitest::savePng (tip, "tooltip");
    EXPECT_EQ (tip.getPixelAt (0, 0).getAlpha(), 0);                                          // rounded corner
    EXPECT_LE (guitest::distance (tip.getPixelAt (150, 13), neon::Palette::panel), 1);
    EXPECT_LE (guitest::distance (tip.getPixelAt (159, 13), neon::Palette::outline), 40);     // half-covered outline pixel
    // The box spans x 8 to 151 and y 4 to 21, clear of the outline, so that only the letters can
    // differ this much from the panel.
    EXPECT_GT (guitest::countDifferent (tip, { 8, 4, 144, 18 }, neon::Palette::panel, 60), 30);   // the text

    juce::ScrollBar bar (true);
    const auto drawBar = [&] (bool over)
    {
        return guitest::draw (14, 200, neon::Palette::black, [&] (juce::Graphics& g)
        {
            // The thumb starts at 40 and is 60 long, so it covers y 40 to 100: row 70 is its
            // middle and row 20 lies above it. The last two flags are mouse over and mouse down.
            lookAndFeel.drawScrollbar (g, bar, 0, 0, 14, 200, true, 40, 60, over, false);
        });
    };
    EXPECT_LE (guitest::distance (drawBar (false).getPixelAt (7, 70), neon::Palette::outline), 1);
    EXPECT_LE (guitest::distance (drawBar (true).getPixelAt (7, 70), neon::Palette::outline.brighter (0.3f)), 1);
    EXPECT_LE (guitest::distance (drawBar (false).getPixelAt (7, 20), neon::Palette::black), 0);   // no track
    EXPECT_LE (guitest::distance (drawBar (false).getPixelAt (1, 70), neon::Palette::black), 0);   // 2-pixel margin

    juce::Slider linear (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    // Colours looked up through the slider then come from this look and feel and not from the
    // default one.
    linear.setLookAndFeel (&lookAndFeel);
    const auto track = guitest::draw (200, 20, neon::Palette::black, [&] (juce::Graphics& g)
    {
        // The thumb position, 120 of 200, is passed in pixels, so the slider's own value plays no
        // part.
        lookAndFeel.drawLinearSlider (g, 0, 0, 200, 20, 120.0f, 0.0f, 200.0f, juce::Slider::LinearHorizontal, linear);
    });
    linear.setLookAndFeel (nullptr);
    EXPECT_LE (guitest::distance (track.getPixelAt (60, 10), neon::Palette::orange), 1);    // filled up to the position
    EXPECT_LE (guitest::distance (track.getPixelAt (170, 10), neon::Palette::well), 1);     // the rest of the track
    EXPECT_LE (guitest::distance (track.getPixelAt (120, 10), neon::Palette::text), 1);     // the thumb
}
