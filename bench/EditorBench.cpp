// The cost of one 33 ms editor tick on the message thread: the scope's copy and two 2048-point
// transforms, then painting the whole 940 x 700 window with its views into an image.
//
// Goal: one tick at most 1.5 ms (median), and at most 2 ms at a display scale of 2 (editorTickAtScale2:
// the same window painted into an image of twice the size, as a window on a scaled display paints).
// The tick benchmarks time every iteration on its own and report the median as "medianMs" beside "goalMs".
// editorTick paints the same scope data on every tick (the processor is not running, as when a host stops
// calling it); editorTickWithAudio feeds a tick's worth of new audio before each tick, untimed, so that the
// waves and spectra change as they do while playing;
// editorTickIntoWindowImage does that too (editorTickIntoWindowImageAtScale2 likewise at a display scale of
// 2; both hold the same goals). All of them paint as a window on Linux does, into an image with alpha that
// keeps what it held (the editor is opaque, and the window paints its pixels over the last frame's).
// editorFrameWithAudio paints only what a tick with new audio asks to repaint, as a window does;
// editorFrameStandaloneSignal likewise with the roll, settings and signal of bench/standalone-cpu.sh.
// The standalone program's CPU share is measured by bench/standalone-cpu.sh.

#include "plugin/BrivoxProcessor.h"
#include "gui/BrivoxEditor.h"
#include "gui/ExampleClientSines.h"   // tests/gui

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

using namespace brivox;

namespace
{
    constexpr double goalMs = 1.5;
    constexpr double goalMsAtScale2 = 2.0;

    /** The framework's message manager for the benchmarks that need one; set up on first use, on this thread.
        It is kept until the process ends: shut down among the static destructors, the framework deleted
        objects whose storage had already gone, and the program crashed on its way out. */
    void needFramework()
    {
        static auto* framework = new juce::ScopedJuceInitialiser_GUI();
        juce::ignoreUnused (framework);
    }

    /** A chord through roll 7, continued from where the last call stopped. */
    void playChord (BrivoxProcessor& processor, int& position, int blocks)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (int block = 0; block < blocks; ++block)
        {
            for (int i = 0; i < 512; ++i, ++position)
            {
                const double t = position / 44100.0;
                const auto sample = (float) (0.2 * std::sin (6.283185307 * 220.0 * t) + 0.1 * std::sin (6.283185307 * 1330.0 * t));
                buffer.setSample (0, i, sample);
                buffer.setSample (1, i, sample);
            }

            processor.processBlock (buffer, midi);
        }
    }

    /** A processor whose scope rings and level meters hold a real signal. */
    void feedSignal (BrivoxProcessor& processor, int& position)
    {
        processor.prepareToPlay (44100.0, 512);
        playChord (processor, position, 40);
    }

    void setParameter (BrivoxProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void feedExampleClient (BrivoxProcessor& processor, int& position)
    {
        setParameter (processor, "roll", 2894.0f);
        setParameter (processor, "twin", 1.0f);
        setParameter (processor, "wild", 0.5f);
        setParameter (processor, "mix", 1.0f);
        setParameter (processor, "out", 0.0f);
        processor.prepareToPlay (48000.0, 256);
        playExampleClient (processor, position, 400);
    }

    struct EditorBench
    {
        explicit EditorBench (int displayScale = 1, bool exampleClient = false)
            : scale (displayScale),
              frame (juce::Image::ARGB, BrivoxEditor::defaultWidth * displayScale, BrivoxEditor::defaultHeight * displayScale, true)
        {
            if (exampleClient)
                feedExampleClient (processor, position);
            else
                feedSignal (processor, position);

            editor = std::make_unique<BrivoxEditor> (processor);
        }

        void tick()
        {
            editor->timerCallback();
            juce::Graphics g (frame);

            if (scale != 1)
                g.addTransform (juce::AffineTransform::scale ((float) scale));

            editor->paintEntireComponent (g, true);
        }

        int scale = 1;
        BrivoxProcessor processor;
        int position = 0;
        std::unique_ptr<BrivoxEditor> editor;
        juce::Image frame;
    };

    /** Times each tick on its own; the median goes beside the goal. */
    template <typename Prepare>
    void timeTicks (benchmark::State& state, EditorBench& bench, Prepare&& prepare, double goal = goalMs)
    {
        using Clock = std::chrono::steady_clock;
        std::vector<double> ticksMs;

        for (auto _ : state)
        {
            state.PauseTiming();
            prepare();
            state.ResumeTiming();

            const auto started = Clock::now();
            bench.tick();
            ticksMs.push_back (std::chrono::duration<double, std::milli> (Clock::now() - started).count());
            benchmark::DoNotOptimize (bench.frame.getPixelAt (470, 350));
        }

        std::nth_element (ticksMs.begin(), ticksMs.begin() + (std::ptrdiff_t) (ticksMs.size() / 2), ticksMs.end());
        state.counters["medianMs"] = ticksMs[ticksMs.size() / 2];
        state.counters["goalMs"] = goal;
    }
}

static void editorTick (benchmark::State& state)
{
    needFramework();
    EditorBench bench;
    timeTicks (state, bench, [] {});
}
BENCHMARK (editorTick)->Unit (benchmark::kMillisecond);

static void editorTickAtScale2 (benchmark::State& state)
{
    needFramework();
    EditorBench bench (2);
    timeTicks (state, bench, [] {}, goalMsAtScale2);
}
BENCHMARK (editorTickAtScale2)->Unit (benchmark::kMillisecond);

static void editorTickWithAudio (benchmark::State& state)
{
    needFramework();
    EditorBench bench;
    timeTicks (state, bench, [&bench] { playChord (bench.processor, bench.position, 3); });
}
BENCHMARK (editorTickWithAudio)->Unit (benchmark::kMillisecond);

static void editorTickIntoWindowImage (benchmark::State& state)
{
    needFramework();
    EditorBench bench (1);
    timeTicks (state, bench, [&bench] { playChord (bench.processor, bench.position, 3); });
}
BENCHMARK (editorTickIntoWindowImage)->Unit (benchmark::kMillisecond);

static void editorTickIntoWindowImageAtScale2 (benchmark::State& state)
{
    needFramework();
    EditorBench bench (2);
    timeTicks (state, bench, [&bench] { playChord (bench.processor, bench.position, 3); }, goalMsAtScale2);
}
BENCHMARK (editorTickIntoWindowImageAtScale2)->Unit (benchmark::kMillisecond);

namespace
{
    /** Keeps the areas a tick asks to repaint, as a window's peer would, instead of repainting them. */
    struct RepaintCollector final : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { areas.add (juce::Rectangle<int> (0, 0, 1 << 20, 1 << 20)); return false; }
        bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return false; }
        void releaseResources() override {}

        juce::RectangleList<int> areas;
    };
}

// What a window paints per tick while audio flows: the tick, then only the areas it asked to repaint,
// painted the way a window's peer paints them (the editor clipped to them, into an image with alpha).
// Each tick follows new audio from play (one tick's worth of blocks, untimed).
template <typename Play>
static void timeFrames (benchmark::State& state, EditorBench& bench, Play&& play)
{
    bench.editor->setVisible (true);
    auto* collector = new RepaintCollector();
    bench.editor->setCachedComponentImage (collector);
    bench.editor->timerCallback();
    bench.editor->setCachedComponentImage (nullptr);
    collector = new RepaintCollector();
    bench.editor->setCachedComponentImage (collector);

    {
        juce::Graphics g (bench.frame);
        bench.editor->paintEntireComponent (g, true);   // the still layers, rendered once
    }

    using Clock = std::chrono::steady_clock;
    std::vector<double> framesMs;
    double repaintedPixels = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        play();
        collector->areas.clear();
        state.ResumeTiming();

        const auto started = Clock::now();
        bench.editor->timerCallback();
        auto areas = collector->areas;
        areas.clipTo (bench.editor->getLocalBounds());

        if (! areas.isEmpty())
        {
            juce::Graphics g (bench.frame);
            g.reduceClipRegion (areas);

            // The cached image stands in for the peer only while the tick runs; a window paints the editor itself.
            bench.editor->setCachedComponentImage (nullptr);
            bench.editor->paintEntireComponent (g, true);
            collector = new RepaintCollector();
            bench.editor->setCachedComponentImage (collector);
        }

        framesMs.push_back (std::chrono::duration<double, std::milli> (Clock::now() - started).count());

        for (const auto& area : areas)
            repaintedPixels += area.getWidth() * area.getHeight();
    }

    std::nth_element (framesMs.begin(), framesMs.begin() + (std::ptrdiff_t) (framesMs.size() / 2), framesMs.end());
    state.counters["medianMs"] = framesMs[framesMs.size() / 2];
    state.counters["repaintedPixels"] = repaintedPixels / (double) framesMs.size();
    state.counters["coreShareAt30Hz"] = framesMs[framesMs.size() / 2] * 30.0 / 1000.0;
}

static void editorFrameWithAudio (benchmark::State& state)
{
    needFramework();
    EditorBench bench;
    timeFrames (state, bench, [&bench] { playChord (bench.processor, bench.position, 3); });
}
BENCHMARK (editorFrameWithAudio)->Unit (benchmark::kMillisecond);

// The same with what bench/standalone-cpu.sh plays: about 33 ms of it (six blocks of 256 at 48 kHz) per tick.
static void editorFrameStandaloneSignal (benchmark::State& state)
{
    needFramework();
    EditorBench bench (1, true);
    timeFrames (state, bench, [&bench] { playExampleClient (bench.processor, bench.position, 6); });
}
BENCHMARK (editorFrameStandaloneSignal)->Unit (benchmark::kMillisecond);

static void scopeUpdateOnly (benchmark::State& state)
{
    needFramework();
    BrivoxProcessor processor;
    int position = 0;
    feedSignal (processor, position);
    brivox::ScopeView scope (processor);
    scope.setSize (912, 250);

    // New audio before each update, untimed: rings that have not changed since the last update are not
    // transformed again, and this is the cost while playing.
    for (auto _ : state)
    {
        state.PauseTiming();
        playChord (processor, position, 3);
        state.ResumeTiming();

        scope.update();
        benchmark::DoNotOptimize (scope.getWetLevels()[60]);
    }
}
BENCHMARK (scopeUpdateOnly)->Unit (benchmark::kMillisecond);

static void editorPaintOnly (benchmark::State& state)
{
    needFramework();
    EditorBench bench;
    bench.editor->timerCallback();

    for (auto _ : state)
    {
        juce::Graphics g (bench.frame);
        bench.editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (bench.frame.getPixelAt (470, 350));
    }
}
BENCHMARK (editorPaintOnly)->Unit (benchmark::kMillisecond);

// What the scope paints on every tick over its still layer while audio flows: the two waves and the two
// spectra with the grid. New audio and the update before each paint are untimed; the envelopes of a busy
// signal are the largest part.
static void scopeMovingLayerOnly (benchmark::State& state)
{
    needFramework();
    BrivoxProcessor processor;
    int position = 0;
    feedSignal (processor, position);
    brivox::ScopeView scope (processor);
    scope.setSize (912, 250);
    scope.update();
    juce::Image image (juce::Image::ARGB, 912, 250, true);

    {
        juce::Graphics g (image);
        scope.paintStillLayer (g);
    }

    scope.setStillLayerBelow (true);

    for (auto _ : state)
    {
        state.PauseTiming();
        playChord (processor, position, 3);
        scope.update();
        state.ResumeTiming();

        juce::Graphics g (image);
        scope.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (200, 120));
    }
}
BENCHMARK (scopeMovingLayerOnly)->Unit (benchmark::kMillisecond);

// Drawing the cached still layers into the window image: a blit of 940 x 700 opaque pixels (1880 x 1400 at
// a display scale of 2), from an opaque image or one with alpha, into an image with alpha (as a window paints
// on Linux) and into an opaque one.
static void stillLayersBlit (benchmark::State& state)
{
    needFramework();
    const auto sourceFormat = state.range (0) == 0 ? juce::Image::RGB : juce::Image::ARGB;
    const auto frameFormat = state.range (1) == 0 ? juce::Image::ARGB : juce::Image::RGB;
    const auto scale = (int) state.range (2);
    const juce::Image stillLayers (sourceFormat, BrivoxEditor::defaultWidth * scale, BrivoxEditor::defaultHeight * scale, true);
    juce::Image frame (frameFormat, BrivoxEditor::defaultWidth * scale, BrivoxEditor::defaultHeight * scale, true);

    for (auto _ : state)
    {
        juce::Graphics g (frame);
        g.drawImageAt (stillLayers, 0, 0);
        benchmark::DoNotOptimize (frame.getPixelAt (470, 350));
    }

    const auto label = juce::String (sourceFormat == juce::Image::RGB ? "RGB" : "ARGB")
                     + (frameFormat == juce::Image::RGB ? " into RGB" : " into ARGB")
                     + (scale == 1 ? "" : " at scale 2");
    state.SetLabel (label.toRawUTF8());
}
BENCHMARK (stillLayersBlit)->ArgsProduct ({ { 0, 1 }, { 0, 1 }, { 1, 2 } })->Unit (benchmark::kMillisecond);
