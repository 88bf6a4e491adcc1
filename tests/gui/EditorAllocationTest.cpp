// With audio flowing, an editor shown at its size allocates nothing on the message thread in its tick, and in the
// repaint of what the tick asked to repaint only what the framework's renderer allocates. Counted with the real-time
// tests' watch (operator new and the malloc family on the calling thread), after a few frames of warm-up.
#include "ExampleClientSines.h"
#include "GuiTestProcessor.h"
#include "GuiTestSupport.h"
#include "HeldClock.h"
#include "plugin/BrivoxProcessor.h"
#include "gui/BrivoxEditor.h"
#include "realtime/RealtimeWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

using namespace brivox;

namespace
{
    /** Keeps the areas a tick asks to repaint, as a window's list does: its storage made beforehand, so that
        keeping them allocates nothing. */
    struct RepaintKeeper final : juce::CachedComponentImage
    {
        RepaintKeeper() { areas.ensureStorageAllocated (256); }

        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { areas.add (juce::Rectangle<int> (0, 0, 1 << 20, 1 << 20)); return false; }
        bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return false; }
        void releaseResources() override {}

        juce::RectangleList<int> areas;
    };

    /** What one frame cost on the message thread: the tick's allocations and frees, and the repaint's. */
    struct FrameCounts
    {
        RealtimeWatch::Counts tick, repaint;
        int repaintedAreas = 0;
    };

    class EditorAllocationTest : public ::testing::TestWithParam<int>
    {
    protected:
        static constexpr int warmUpFrames = 10;
        static constexpr int measuredFrames = 30;

        EditorAllocationTest()
        {
            guitest::setRollAndTwin (processor, 2894, true);
            guitest::setParameter (processor, "wild", 0.5f);
            processor.prepareToPlay (48000.0, 256);
            playExampleClient (processor, position, 400);
            editor = std::make_unique<BrivoxEditor> (processor, diceClock.reader());
            editor->setVisible (true);   // a hidden component ignores repaints
            keepRepaints();
            areas.ensureStorageAllocated (256);
            scaled.ensureStorageAllocated (256);
        }

        void keepRepaints()
        {
            keeper = new RepaintKeeper();
            editor->setCachedComponentImage (keeper);   // the editor owns it from here
        }

        /** A tick's worth of audio (33 ms), the tick, then the areas it asked for painted into the window's image
            the way a window on Linux paints them: a context over the image clipped to the areas at the display's
            scale, and the editor painted into it. The first frame paints all of the editor. */
        FrameCounts frame (bool wholeEditor = false)
        {
            const int scale = GetParam();
            FrameCounts counts;
            playExampleClient (processor, position, 6);
            keeper->areas.clear();

            {
                RealtimeWatch watch;
                editor->timerCallback();
                counts.tick = watch.getCounts();
            }

            areas.clear();

            for (const auto& area : keeper->areas)
                areas.add (area.getIntersection (editor->getLocalBounds()));

            if (wholeEditor)
                areas = editor->getLocalBounds();

            counts.repaintedAreas = areas.getNumRectangles();

            if (areas.isEmpty())
                return counts;

            scaled.clear();

            for (const auto& area : areas)
                scaled.add (area * scale);

            // A window paints the editor itself: the keeper stands in for the window only while the tick runs.
            editor->setCachedComponentImage (nullptr);
            auto context = editor->getLookAndFeel().createGraphicsContext (window, {}, scaled);
            context->addTransform (juce::AffineTransform::scale ((float) scale));

            {
                juce::Graphics g (*context);
                RealtimeWatch watch;
                editor->paintEntireComponent (g, true);
                counts.repaint = watch.getCounts();
            }

            context.reset();
            keepRepaints();
            return counts;
        }

        BrivoxProcessor processor;
        guitest::HeldClock diceClock;
        int position = 0;
        std::unique_ptr<BrivoxEditor> editor;
        RepaintKeeper* keeper = nullptr;
        juce::RectangleList<int> areas, scaled;
        juce::Image window { juce::Image::ARGB, BrivoxEditor::defaultWidth * GetParam(), BrivoxEditor::defaultHeight * GetParam(), true };
    };
}

TEST_P (EditorAllocationTest, ATickWithAudioFlowingAllocatesNothing)
{
    frame (true);

    for (int i = 1; i < warmUpFrames; ++i)
        frame();

    for (int i = 0; i < measuredFrames; ++i)
    {
        const auto counts = frame();
        EXPECT_GT (counts.repaintedAreas, 0) << "frame " << i << ": the audio should move the scope and the bars";
        EXPECT_EQ (counts.tick.allocations, 0) << "frame " << i << ", first: " << (counts.tick.firstCall != nullptr ? counts.tick.firstCall : "");
        EXPECT_EQ (counts.tick.deallocations, 0) << "frame " << i;
    }
}

// What remains in the repaint is the framework's renderer, per frame of this signal (about 330 in all at scale 1, 340 at scale 2):
// each save state and clip to a rectangle of the window's list of areas copies that list (the level bars' and the
// spectrum's clips, the cached image's bands), each path filled makes an edge table and a flattening iterator, a
// stroke its list of sections, the gradient its fill and table, and each glyph drawn its layers and a look-up in the
// glyph cache. The bound holds them to that, so that anything of ours that starts allocating per frame shows.
TEST_P (EditorAllocationTest, ARepaintAllocatesOnlyWhatTheRendererDoes)
{
    const int scale = GetParam();
    const std::int64_t mostPerFrame = scale == 1 ? 335 : 346;   // 328 and 339 measured
    frame (true);

    for (int i = 1; i < warmUpFrames; ++i)
        frame();

    std::int64_t most = 0;

    for (int i = 0; i < measuredFrames; ++i)
    {
        const auto counts = frame();
        EXPECT_GT (counts.repaintedAreas, 0) << "frame " << i;
        EXPECT_EQ (counts.repaint.allocations, counts.repaint.deallocations) << "frame " << i << ": memory kept from a frame";
        most = std::max (most, counts.repaint.allocations);
    }

    EXPECT_LE (most, mostPerFrame);
    std::cout << "allocations in a frame's repaint at scale " << scale << ": at most " << most << std::endl;
}

INSTANTIATE_TEST_SUITE_P (DisplayScales, EditorAllocationTest, ::testing::Values (1, 2),
                          [] (const auto& info) { return "Scale" + std::to_string (info.param); });
