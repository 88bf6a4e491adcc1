// The editor's finish: what a window shows after its ticks (the read-out when TWIN changes, the dice in the
// air above their view), the logo at header size and the corners of a tooltip.
#include "BinaryData.h"
#include "GuiTestProcessor.h"
#include "GuiTestSupport.h"
#include "HeldClock.h"
#include "plugin/BrivoxProcessor.h"
#include "gui/BrivoxEditor.h"
#include "gui/Drawing.h"
#include "gui/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace brivox;

namespace
{
    using guitest::findChild;

    /** Collects the areas of a component that are marked for repainting, as its window would. */
    class RepaintRecorder final : public juce::CachedComponentImage
    {
    public:
        RepaintRecorder (juce::Component& c, juce::RectangleList<int>& list) : component (c), marked (list) {}

        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { marked.add (component.getLocalBounds()); return true; }
        bool invalidate (const juce::Rectangle<int>& area) override { marked.add (area); return true; }
        void releaseResources() override {}

    private:
        juce::Component& component;
        juce::RectangleList<int>& marked;
    };

    /** One timer tick as a window shows it: the picture it showed before, with only the areas the tick
        marked for repainting painted again. */
    juce::Image tickOnScreen (BrivoxEditor& editor, const juce::Image& shown)
    {
        editor.setVisible (true);   // as in a window: an invisible component marks nothing
        juce::RectangleList<int> marked;
        editor.setCachedComponentImage (new RepaintRecorder (editor, marked));
        marked.clear();   // installing it marks everything
        editor.timerCallback();
        editor.setCachedComponentImage (nullptr);

        auto screen = shown.createCopy();
        juce::Graphics g (screen);

        if (g.reduceClipRegion (marked))
            editor.paintEntireComponent (g, true);

        return screen;
    }

    bool isDieBody (juce::Colour c)
    {
        // The switched-on body runs from 0xfff7f8fa to 0xffc9d0da (at worst under the other die's shadow, x 0.65);
        // the header and backdrop behind it are below 0x60.
        return juce::jmin (c.getRed(), c.getGreen(), c.getBlue()) > 120;
    }

    /** Made outside a wrapper: no sign-up panel over the header. */
    class EditorFinishTest : public ::testing::Test
    {
    protected:
        EditorFinishTest() { guitest::setRollAndTwin (processor, 7, true); }

        BrivoxProcessor processor;
    };
}

TEST_F (EditorFinishTest, TheReadoutFollowsTwinHoweverItChanges)
{
    juce::MemoryBlock singleState, twinState;
    guitest::setParameter (processor, "twin", 0.0f);
    processor.getStateInformation (singleState);
    guitest::setParameter (processor, "twin", 1.0f);
    processor.getStateInformation (twinState);

    const auto sentence = BrivoxEditor::readoutBounds ({ 274, 80, 170, 160 })[2];

    struct Way { const char* name; std::function<void (BrivoxEditor&, bool)> setTwin; };
    const Way ways[] {
        { "switch", [] (BrivoxEditor& editor, bool on) { findChild<juce::ToggleButton> (editor)->setToggleState (on, juce::sendNotificationSync); } },
        { "host", [this] (BrivoxEditor&, bool on) { guitest::setParameter (processor, "twin", on ? 1.0f : 0.0f); } },
        { "state", [&] (BrivoxEditor&, bool on)
          {
              const auto& state = on ? twinState : singleState;
              processor.setStateInformation (state.getData(), (int) state.getSize());
          } },
    };

    for (const auto& way : ways)
    {
        guitest::setParameter (processor, "twin", 1.0f);
        BrivoxEditor editor (processor);
        editor.timerCallback();
        auto screen = guitest::render (editor);

        for (const bool on : { false, true })
        {
            const auto before = screen;
            way.setTwin (editor, on);
            ASSERT_EQ (processor.isTwinOn(), on) << way.name;

            screen = tickOnScreen (editor, screen);
            guitest::savePng (screen, juce::String ("readout-after-twin-") + (on ? "on-by-" : "off-by-") + way.name);

            // The window shows the sentence a fresh picture shows, and it did change.
            EXPECT_EQ (guitest::countChanged (screen, guitest::render (editor), sentence, 0), 0) << way.name << " " << on;
            EXPECT_GT (guitest::countChanged (screen, before, sentence, 20), 10) << way.name << " " << on;
        }
    }
}

TEST_F (EditorFinishTest, ThrownDiceReachAboveTheirViewWhereTheLayoutPutsThem)
{
    guitest::HeldClock diceClock;
    BrivoxEditor editor (processor, diceClock.reader());
    auto* dice = findChild<brivox::DicePair> (editor);
    ASSERT_NE (dice, nullptr);

    const double start = 1.0e6;
    diceClock.holdAt (start);
    dice->startRoll();

    // At 250 x 98 the dice are 68 wide, centred at x 80 and 170 and y 41 minus the lift, in the view at (14, 80).
    const auto view = dice->getBounds();
    const auto area = dice->getPaintedArea();
    EXPECT_EQ (area, view.withTop (view.getY() - brivox::DicePair::overhang));

    const int frameStep = 6;
    juce::Image strip (juce::Image::ARGB, area.getWidth() * 12, area.getHeight(), true);
    int samplesAbove = 0;

    for (int t = 0; t <= 900; t += frameStep)
    {
        diceClock.holdAt (start + t);
        const auto frame = editor.createComponentSnapshot (area, true, 1.0f);

        if (t % (frameStep * 5) == 0 && t / (frameStep * 5) < 12)
            juce::Graphics (strip).drawImageAt (frame, area.getWidth() * (t / (frameStep * 5)), 0);

        for (int die = 0; die < 2; ++die)
        {
            const auto motion = brivox::DicePair::motionAt (die, t, die == 0 ? brivox::dieOneFace (7) : brivox::dieTwoFace (7));
            const juce::Point<float> centre ((float) view.getX() + (die == 0 ? 80.0f : 170.0f),
                                             (float) view.getY() + 41.0f - motion.lift);
            const auto turn = juce::AffineTransform::rotation (motion.angle, centre.x, centre.y);

            // The highest and the lowest corner of the turned square, and a point 10 pixels in from each along
            // the diagonal: inside the body, past its rounding (which cuts 5.6 pixels off a corner) and the pips.
            juce::Point<float> top, bottom;
            bool first = true;

            for (const auto corner : { juce::Point<float> (-34.0f, -34.0f), { 34.0f, -34.0f }, { -34.0f, 34.0f }, { 34.0f, 34.0f } })
            {
                const auto p = (centre + corner).transformedBy (turn);

                if (first || p.y < top.y)    top = p;
                if (first || p.y > bottom.y) bottom = p;
                first = false;
            }

            for (const auto& [end, name] : { std::pair { top, "top" }, std::pair { bottom, "bottom" } })
            {
                const auto inside = end + (centre - end) * (10.0f / end.getDistanceFrom (centre));
                const auto at = inside.roundToInt() - area.getPosition();
                EXPECT_TRUE (isDieBody (frame.getPixelAt (at.x, at.y)))
                    << "die " << die + 1 << " at " << t << " ms, " << name << " corner near " << inside.toString()
                    << ": " << frame.getPixelAt (at.x, at.y);

                if (inside.y < (float) view.getY() - 1.0f)
                    ++samplesAbove;
            }
        }
    }

    guitest::savePng (strip, "dice-throw-frames");

    // The throw does reach above the view, for a good part of its first half.
    EXPECT_GT (samplesAbove, 20);
}

TEST_F (EditorFinishTest, AThrowLeavesNothingBehindAboveTheDice)
{
    guitest::HeldClock diceClock;
    BrivoxEditor editor (processor, diceClock.reader());
    auto* dice = findChild<brivox::DicePair> (editor);
    ASSERT_NE (dice, nullptr);

    const double start = 1.0e6;
    diceClock.holdAt (start);
    editor.timerCallback();
    auto screen = guitest::render (editor);

    // A roll from the host: the next tick starts the throw; every tick after it must repaint all the dice drew.
    guitest::setParameter (processor, "roll", 1179.0f);

    for (int t = 0; t <= 1000; t += BrivoxEditor::timerIntervalMs)
    {
        diceClock.holdAt (start + t);
        screen = tickOnScreen (editor, screen);
        EXPECT_EQ (guitest::countChanged (screen, guitest::render (editor), dice->getPaintedArea(), 0), 0) << t << " ms";
    }

    EXPECT_EQ (dice->getRollStartMs(), start);
    guitest::savePng (screen, "dice-after-throw-on-screen");
}

TEST_F (EditorFinishTest, TheLogoIsShrunkSmoothly)
{
    BrivoxEditor editor (processor);
    const auto image = guitest::render (editor);
    guitest::savePng (image.getClippedImage ({ 0, 0, 90, 70 }), "header-logo");

    const auto logo = juce::ImageCache::getFromMemory (BinaryData::QuenloftLogo_png, BinaryData::QuenloftLogo_pngSize);
    ASSERT_EQ (logo.getWidth(), 320);
    ASSERT_EQ (logo.getHeight(), 310);

    // The header's square is (18, 9, 52, 52). The logo fitted into it is 52 x 50 (310 x 52 / 320 = 50.4,
    // rounded to whole pixels), centred: at (18, 10). Beneath it lies the header band itself.
    const juce::Rectangle<int> drawn (18, 10, 52, 50);
    const auto band = guitest::draw (940, 70, neon::Palette::background, [] (juce::Graphics& g)
    {
        neon::drawHeader (g, { 0, 0, 940, 70 }, juce::Image (juce::Image::ARGB, 320, 310, true), "Brivox", {});
    });

    const juce::Image::BitmapData source (logo, juce::Image::BitmapData::readOnly);
    const int grid = 32;
    int unlike = 0, outsideTile = 0;

    for (int y = drawn.getY(); y < drawn.getBottom(); ++y)
    {
        for (int x = drawn.getX(); x < drawn.getRight(); ++x)
        {
            // The mean of the logo over this pixel's footprint, premultiplied, from a 32 x 32 grid of samples in it.
            double a = 0.0, r = 0.0, g = 0.0, b = 0.0;

            for (int j = 0; j < grid; ++j)
            {
                for (int i = 0; i < grid; ++i)
                {
                    const auto sx = (int) (((x - drawn.getX()) + (i + 0.5) / grid) * 320.0 / 52.0);
                    const auto sy = (int) (((y - drawn.getY()) + (j + 0.5) / grid) * 310.0 / 50.0);
                    const auto c = source.getPixelColour (sx, sy);
                    const auto alpha = c.getFloatAlpha();
                    a += alpha;
                    r += alpha * c.getRed();
                    g += alpha * c.getGreen();
                    b += alpha * c.getBlue();
                }
            }

            const auto n = (double) (grid * grid);
            const auto beneath = band.getPixelAt (x, y);
            const auto expected = juce::Colour::fromFloatRGBA ((float) ((r / n + (1.0 - a / n) * beneath.getRed()) / 255.0),
                                                               (float) ((g / n + (1.0 - a / n) * beneath.getGreen()) / 255.0),
                                                               (float) ((b / n + (1.0 - a / n) * beneath.getBlue()) / 255.0), 1.0f);
            const auto shown = image.getPixelAt (x, y);

            if (guitest::distance (shown, expected) > 6)
            {
                ++unlike;
                ADD_FAILURE() << x << ", " << y << ": " << shown << " where the logo's mean over it gives " << expected;
            }

            // Wholly outside the logo's rounded tile nothing may show: no speckles round the corners.
            if (a == 0.0)
            {
                ++outsideTile;
                EXPECT_LE (guitest::distance (shown, beneath), 1) << x << ", " << y << ": " << shown;
            }
        }
    }

    EXPECT_EQ (unlike, 0);
    EXPECT_GT (outsideTile, 8);   // the four corners
}

TEST_F (EditorFinishTest, TooltipCornersShowTheEditorBeneath)
{
    BrivoxEditor editor (processor);
    const auto beneath = guitest::render (editor);

    // The pointer comes onto the output knob in a window, and the next tick makes the tooltip window; then the
    // editor is on no desktop again, so that screen and editor points agree.
    {
        guitest::ToleratedXErrors toleratedXErrors;
        editor.setVisible (true);
        editor.addToDesktop (0);
        ASSERT_NE (editor.getPeer(), nullptr);
        const auto* outputKnob = [&editor]() -> juce::Component*
        {
            for (auto* child : editor.getChildren())
                if (auto* knob = dynamic_cast<juce::Slider*> (child); knob != nullptr && knob->getTooltip() == "Output level.")
                    return knob;

            return nullptr;
        }();
        ASSERT_NE (outputKnob, nullptr);
        guitest::movePointer (*editor.getPeer(), outputKnob->getBounds().getCentre().toFloat());
        editor.timerCallback();
        editor.removeFromDesktop();
        editor.setVisible (false);
    }

    auto* tooltip = findChild<juce::TooltipWindow> (editor);
    ASSERT_NE (tooltip, nullptr);
    tooltip->displayTip ({ 300, 430 }, "Output level.");
    ASSERT_TRUE (tooltip->isVisible());

    const auto shown = guitest::render (editor);
    const auto box = tooltip->getBounds();
    guitest::savePng (shown.getClippedImage (box.expanded (12)), "tooltip");

    for (const auto corner : { box.getTopLeft(), box.getTopRight() - juce::Point<int> (1, 0),
                               box.getBottomLeft() - juce::Point<int> (0, 1), box.getBottomRight() - juce::Point<int> (1, 1) })
        EXPECT_LE (guitest::distance (shown.getPixelAt (corner.x, corner.y), beneath.getPixelAt (corner.x, corner.y)), 2)
            << corner.toString() << ": " << shown.getPixelAt (corner.x, corner.y);

    // The tip itself: its panel just inside the left edge, halfway down.
    EXPECT_LE (guitest::distance (shown.getPixelAt (box.getX() + 3, box.getCentreY()), neon::Palette::panel), 2);
}
