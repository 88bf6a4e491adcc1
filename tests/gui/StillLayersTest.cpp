// The editor keeps what stays put between ticks (backdrop, header, panels, read-out, the views' still
// layers and the buttons, knobs and footer link) in a cached image. These tests check that the cache never shows a stale picture and that a view
// painted outside the editor still paints all of itself.
#include "EditorControls.h"
#include "GuiTestProcessor.h"
#include "GuiTestSupport.h"
#include "HeldClock.h"
#include "plugin/BrivoxProcessor.h"
#include "gui/BrivoxEditor.h"
#include "gui/ChainView.h"
#include "gui/DicePair.h"
#include "gui/Palette.h"
#include "gui/ScopeView.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace brivox;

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

    /** Some signal in the scope rings and level meters, so that the moving layers have something to show.
        A preparation starts the chain afresh, so the same level again leaves the meters and scope as they were. */
    void play (BrivoxProcessor& processor, double level = 0.3)
    {
        processor.prepareToPlay (44100.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (int block = 0; block < 20; ++block)
        {
            for (int i = 0; i < 512; ++i)
            {
                const auto sample = (float) (level * std::sin (0.0313 * (block * 512 + i)));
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

namespace
{
    /** The editor painted at a display scale, the way a window on such a display paints it. */
    juce::Image renderAt (BrivoxEditor& editor, float scale)
    {
        return editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
    }
}

// The cached picture is kept in pixels with alpha, as a window's image is, so that it is stored into the window
// rather than converted pixel by pixel. Every pixel of it is opaque, and it has the bits of the same painting
// into an image without alpha (where an edge pixel only partly covered blends over black), also when it is
// rendered again over an earlier picture: at 1:1 and on displays of scale 1.5 and 2. The dice's clock is held,
// so that the dice are in the air, or at rest, in both paintings however long a painting takes.
TEST_F (StillLayersTest, TheCachedPictureIsOpaqueAndAsWithoutAlpha)
{
    struct Step
    {
        const char* what;
        float roll;
        double clockMs;
        bool inTheAir;
    };

    constexpr double thrown = 100000.0;
    const Step steps[] {
        { "roll 7 at rest", 7.0f, thrown, false },           // an editor's first tick only shows the roll
        { "roll 2894 thrown", 2894.0f, thrown, true },       // a new roll starts a throw at once
        { "roll 2894 landed", 2894.0f, thrown + 1000.0, false },   // a throw lasts 900 ms
    };

    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        guitest::HeldClock diceClock;
        BrivoxEditor editor (processor, diceClock.reader());
        guitest::EditorControls controls (editor);

        for (const auto& step : steps)
        {
            diceClock.holdAt (step.clockMs);
            guitest::setParameter (processor, "roll", step.roll);
            editor.timerCallback();
            renderAt (editor, scale);

            const auto label = juce::String (step.what) + " at scale " + juce::String (scale);
            ASSERT_EQ (controls.dice.isThrowing(), step.inTheAir) << label;
            const auto& cached = editor.getStillLayers().getImage();
            ASSERT_EQ (cached.getFormat(), juce::Image::ARGB) << label;

            // What the cached picture holds, painted afresh into an image without alpha.
            juce::Image withoutAlpha (juce::Image::RGB, cached.getWidth(), cached.getHeight(), true);
            editor.getStillLayers().renderInto (withoutAlpha);
            ASSERT_EQ (cached.getBounds(), withoutAlpha.getBounds()) << label;

            const juce::Image::BitmapData held (cached, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData fresh (withoutAlpha, juce::Image::BitmapData::readOnly);
            int notOpaque = 0;
            int differing = 0;

            for (int y = 0; y < cached.getHeight(); ++y)
            {
                for (int x = 0; x < cached.getWidth(); ++x)
                {
                    const auto pixel = held.getPixelColour (x, y);
                    notOpaque += pixel.getAlpha() != 255 ? 1 : 0;
                    differing += pixel != fresh.getPixelColour (x, y) ? 1 : 0;
                }
            }

            EXPECT_EQ (notOpaque, 0) << label;
            EXPECT_EQ (differing, 0) << label;
        }
    }
}

// The buttons, knobs and link lie in the cached image until they ask to be repainted; then only their part
// of it is rendered again. Either way the window shows what it shows with every control painted over the
// cache, as the framework paints them: byte for byte, at 1:1 and on a display of scale 2.
TEST_F (StillLayersTest, ControlsInTheCacheLookAsWhenPaintedOverIt)
{
    BrivoxEditor editor (processor);
    guitest::EditorControls controls (editor);
    editor.timerCallback();

    const std::pair<const char*, std::function<void()>> changes[] {
        { "as opened", [] {} },
        { "pointer over ROLL", [&] { controls.rollButton.setState (juce::Button::buttonOver); } },
        { "ROLL held down", [&] { controls.rollButton.setState (juce::Button::buttonDown); } },
        { "ROLL released", [&] { controls.rollButton.setState (juce::Button::buttonNormal); } },
        { "BACK enabled", [&] { controls.backButton.setEnabled (true); } },
        { "TWIN off", [&] { controls.twinButton.setToggleState (false, juce::sendNotificationSync); } },
        { "WILD turned", [&] { controls.wildKnob.setValue (0.85, juce::sendNotificationSync); } },
        { "MIX turned", [&] { controls.mixKnob.setValue (0.3, juce::sendNotificationSync); } },
        { "OUTPUT turned", [&] { controls.outputKnob.setValue (-7.5, juce::sendNotificationSync); } },
        { "pointer over the link", [&] { controls.siteLink.setState (juce::Button::buttonOver); } },
        { "two at once", [&] { controls.mixKnob.setValue (0.6, juce::sendNotificationSync);
                               controls.rollButton.setState (juce::Button::buttonOver); } },
    };

    for (const float scale : { 1.0f, 2.0f })
    {
        for (const auto& [name, change] : changes)
        {
            change();
            const auto cached = renderAt (editor, scale);   // the controls that changed rendered again in the cache

            editor.getStillLayers().holdControlPictures (false);
            const auto paintedOver = renderAt (editor, scale);
            editor.getStillLayers().holdControlPictures (true);

            EXPECT_EQ (differingPixels (cached, paintedOver), 0) << name << " at scale " << scale;

            if (juce::exactlyEqual (scale, 2.0f) && std::string (name) == "two at once")
            {
                guitest::savePng (cached, "editor-controls-in-cache-scale2");
                guitest::savePng (paintedOver, "editor-controls-painted-over-scale2");
            }
        }
    }
}

// A control's repaint renders only its own part of the cache again; whatever else the cache holds stays as a
// full rendering gives it, and the change shows on the next paint.
TEST_F (StillLayersTest, AControlThatChangesShowsAtOnceAndLeavesTheRestAsItWas)
{
    BrivoxEditor editor (processor);
    guitest::EditorControls controls (editor);
    editor.timerCallback();
    const auto before = guitest::render (editor);

    controls.mixKnob.setValue (0.2, juce::sendNotificationSync);
    const auto after = guitest::render (editor);
    const auto knob = controls.mixKnob.getBounds();

    EXPECT_GT (guitest::countChanged (before, after, knob, 0), 0);

    juce::RectangleList<int> elsewhere (after.getBounds());
    elsewhere.subtract (knob);

    for (const auto& area : elsewhere)
        EXPECT_EQ (guitest::countChanged (before, after, area, 0), 0) << area.toString();

    // And it is the picture a fresh editor paints of the same state.
    BrivoxEditor fresh (processor);
    fresh.timerCallback();
    EXPECT_EQ (differingPixels (after, guitest::render (fresh)), 0);
}

// While the scope's traces stand still (a stopped host) they lie in the cache with the scope's frame; once new
// audio moves them they are painted over it again. An editor whose scope never holds them, on the same rings
// tick for tick, shows the same picture at every step, byte for byte, at 1:1 and at scale 2.
TEST_F (StillLayersTest, TracesHeldInTheCacheLookAsWhenPaintedOverIt)
{
    BrivoxEditor holding (processor), neverHolding (processor);
    auto* heldScope = findChild<brivox::ScopeView> (holding);
    auto* paintedScope = findChild<brivox::ScopeView> (neverHolding);
    ASSERT_NE (heldScope, nullptr);
    ASSERT_NE (paintedScope, nullptr);

    int position = 0;
    const auto newAudio = [&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (int block = 0; block < 3; ++block)
        {
            for (int i = 0; i < 512; ++i, ++position)
            {
                const auto sample = (float) (0.25 * std::sin (0.071 * position) + 0.1 * std::sin (0.0029 * position));
                buffer.setSample (0, i, sample);
                buffer.setSample (1, i, sample);
            }

            processor.processBlock (buffer, midi);
        }
    };

    // A few ticks in a row without movement before the traces are held, so the still steps come in fives.
    const auto standStill = [] {};
    const std::pair<const char*, std::function<void()>> steps[] {
        { "rings standing still", standStill }, { "still 2", standStill }, { "still 3", standStill },
        { "still 4", standStill }, { "still 5", standStill },
        { "new audio", newAudio },
        { "more new audio", newAudio },
        { "standing still after it", standStill }, { "still 2 after it", standStill }, { "still 3 after it", standStill },
        { "still 4 after it", standStill }, { "still 5 after it", standStill },
        { "WILD turned", [this] { guitest::setParameter (processor, "wild", 0.9f); } },
        { "new audio again", newAudio },
    };

    for (const float scale : { 1.0f, 2.0f })
    {
        for (const auto& [name, step] : steps)
        {
            step();
            holding.timerCallback();
            neverHolding.timerCallback();
            paintedScope->holdTracesInStillLayer (false);

            EXPECT_EQ (differingPixels (renderAt (holding, scale), renderAt (neverHolding, scale)), 0)
                << name << " at scale " << scale;
        }
    }
}

namespace
{
    /** Repaints the given areas of the editor into an image that holds its last frame, as a window does. */
    void repaintInto (juce::Image& image, BrivoxEditor& editor, float scale, const juce::RectangleList<int>& areas)
    {
        juce::RectangleList<int> pixelAreas;

        for (const auto& area : areas)
            pixelAreas.add ((area.toFloat() * scale).getSmallestIntegerContainer());

        juce::Graphics g (image);
        g.reduceClipRegion (pixelAreas);
        g.addTransform (juce::AffineTransform::scale (scale));
        editor.paintEntireComponent (g, true);
    }

    /** The editor painted the way a window paints it, into an image with alpha that still holds whatever it
        held (by default a colour the editor never uses, half transparent), clipped to the given areas. As in a
        window, the clip is set in the display's pixels before the scale (the framework's clip to a list of
        areas under a scale has soft edges of its own). */
    juce::Image paintOverGarbage (BrivoxEditor& editor, float scale, const juce::RectangleList<int>& areas,
                                  juce::Colour garbage = juce::Colour (0x80ff00ffu))
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) editor.getWidth() * scale),
                           juce::roundToInt ((float) editor.getHeight() * scale), false);
        image.clear (image.getBounds(), garbage);
        repaintInto (image, editor, scale, areas);
        return image;
    }

    /** Keeps the areas a tick asks to repaint, as a window's peer would, instead of repainting them. Setting it
        on a component repaints everything once: clear its areas after that. */
    struct Collector final : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { areas.add ({ 0, 0, 1 << 20, 1 << 20 }); return false; }
        bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return false; }
        void releaseResources() override {}
        juce::RectangleList<int> areas;
    };

    int pixelsNotOpaque (const juce::Image& image)
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (pixels.getPixelColour (x, y).getAlpha() != 0xff)
                    ++count;

        return count;
    }
}

// The editor says it is opaque, so a window paints it over whatever its image held (neither clearing it nor
// painting the window beneath): every pixel it repaints must come out opaque and as a full paint shows it,
// whether the whole editor is repainted or only what a tick with new audio asks for.
TEST_F (StillLayersTest, TheOpaqueEditorPaintsEveryPixelItRepaints)
{
    BrivoxEditor editor (processor);
    ASSERT_TRUE (editor.isOpaque());
    editor.timerCallback();

    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        const auto whole = paintOverGarbage (editor, scale, editor.getLocalBounds());
        EXPECT_EQ (pixelsNotOpaque (whole), 0) << "scale " << scale;
        EXPECT_EQ (differingPixels (whole, paintOverGarbage (editor, scale, editor.getLocalBounds(), juce::Colours::transparentBlack)), 0)
            << "scale " << scale;
    }

    editor.setVisible (true);
    auto* collector = new Collector();
    editor.setCachedComponentImage (collector);
    collector->areas.clear();   // setting it repaints everything
    play (processor, 0.5);
    editor.timerCallback();
    auto areas = collector->areas;
    editor.setCachedComponentImage (nullptr);
    areas.clipTo (editor.getLocalBounds());
    ASSERT_FALSE (areas.isEmpty());

    const auto full = paintOverGarbage (editor, 1.0f, editor.getLocalBounds());
    const auto repainted = paintOverGarbage (editor, 1.0f, areas);
    const juce::Image::BitmapData fullPixels (full, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData repaintedPixels (repainted, juce::Image::BitmapData::readOnly);
    int wrong = 0;

    for (const auto& area : areas)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (repaintedPixels.getPixelColour (x, y) != fullPixels.getPixelColour (x, y))
                    ++wrong;

    EXPECT_EQ (wrong, 0);
}

// A tick asks the window to repaint only the strips of the scope that its lines moved through (and the level
// bars that moved). Painting just those over the last frame must give, to the pixel, the frame a full paint
// gives: through loud and quiet sound, a sound that stops, silence and a sound that starts again, at 1:1 and
// on a display of scale 2.
TEST_F (StillLayersTest, ATickRepaintsEveryPixelThatChanged)
{
    int position = 0;
    const auto sound = [&] (double loudness, double speed)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (int block = 0; block < 3; ++block)
        {
            for (int i = 0; i < 512; ++i, ++position)
            {
                const auto sample = (float) (loudness * (std::sin (speed * position) + 0.3 * std::sin (0.37 * speed * position + 1.0)));
                buffer.setSample (0, i, sample);
                buffer.setSample (1, i, 0.5f * sample);
            }

            processor.processBlock (buffer, midi);
        }
    };

    const std::pair<double, double> steps[] { { 0.3, 0.07 }, { 0.3, 0.07 }, { 0.05, 0.21 }, { 0.5, 0.013 }, { 0.0, 0.0 },
                                              { 0.0, 0.0 }, { 0.0, 0.0 }, { 0.2, 0.11 }, { 0.02, 0.4 }, { 0.35, 0.05 } };

    for (const float scale : { 1.0f, 2.0f })
    {
        BrivoxEditor editor (processor);
        editor.setVisible (true);
        editor.timerCallback();
        auto shown = paintOverGarbage (editor, scale, editor.getLocalBounds());
        int stepIndex = 0;

        for (const auto& [loudness, speed] : steps)
        {
            sound (loudness, speed);
            auto* collector = new Collector();
            editor.setCachedComponentImage (collector);
            collector->areas.clear();   // setting it repaints everything
            editor.timerCallback();
            const auto areas = collector->areas;
            editor.setCachedComponentImage (nullptr);

            repaintInto (shown, editor, scale, areas);
            const auto whole = paintOverGarbage (editor, scale, editor.getLocalBounds());
            EXPECT_EQ (differingPixels (shown, whole), 0) << "step " << stepIndex << " at scale " << scale;
            ++stepIndex;
        }
    }
}
