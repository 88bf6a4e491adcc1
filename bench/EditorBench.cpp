// The cost of one 33 ms editor tick on the message thread: the scope's copy and two 2048-point
// transforms, then painting the whole 940 x 700 window with its views into an image.
//
// Goal: one tick under 1.5 ms (median). The tick benchmarks time every iteration on its own and report
// the median as "medianMs" beside "goalMs". editorTick paints the same scope data on every tick (the
// processor is not running, as when a host stops calling it); editorTickWithAudio feeds a tick's worth of
// new audio before each tick, untimed, so that the waves and spectra change as they do while playing;
// editorTickIntoWindowImage does that too and paints into an opaque image, the kind a window paints into.

#include "engine/BrivoxProcessor.h"
#include "gui/BrivoxEditor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{
    constexpr double goalMs = 1.5;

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

    struct EditorBench
    {
        explicit EditorBench (juce::Image::PixelFormat frameFormat = juce::Image::ARGB)
            : frame (frameFormat, BrivoxEditor::defaultWidth, BrivoxEditor::defaultHeight, true)
        {
            feedSignal (processor, position);
            editor = std::make_unique<BrivoxEditor> (processor);
        }

        void tick()
        {
            editor->timerCallback();
            juce::Graphics g (frame);
            editor->paintEntireComponent (g, true);
        }

        BrivoxProcessor processor;
        int position = 0;
        std::unique_ptr<BrivoxEditor> editor;
        juce::Image frame;
    };

    /** Times each tick on its own; the median goes beside the goal. */
    template <typename Prepare>
    void timeTicks (benchmark::State& state, EditorBench& bench, Prepare&& prepare)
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
        state.counters["goalMs"] = goalMs;
    }
}

static void editorTick (benchmark::State& state)
{
    needFramework();
    EditorBench bench;
    timeTicks (state, bench, [] {});
}
BENCHMARK (editorTick)->Unit (benchmark::kMillisecond);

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
    EditorBench bench (juce::Image::RGB);
    timeTicks (state, bench, [&bench] { playChord (bench.processor, bench.position, 3); });
}
BENCHMARK (editorTickIntoWindowImage)->Unit (benchmark::kMillisecond);

static void scopeUpdateOnly (benchmark::State& state)
{
    needFramework();
    BrivoxProcessor processor;
    int position = 0;
    feedSignal (processor, position);
    brivox::ScopeView scope (processor);

    for (auto _ : state)
    {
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

// What the scope paints on every tick over its still layer: the two waves and the two spectra with the
// grid. The envelopes of a busy signal are the largest part of a tick.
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
        juce::Graphics g (image);
        scope.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (200, 120));
    }
}
BENCHMARK (scopeMovingLayerOnly)->Unit (benchmark::kMillisecond);

// Drawing the cached still layers into the window image: a blit of 940 x 700 opaque pixels, into an
// image with alpha (as editorTick paints) and into an opaque one (as a window paints).
static void stillLayersBlit (benchmark::State& state)
{
    needFramework();
    const juce::Image stillLayers (juce::Image::RGB, BrivoxEditor::defaultWidth, BrivoxEditor::defaultHeight, true);
    juce::Image frame (state.range (0) == 0 ? juce::Image::ARGB : juce::Image::RGB,
                       BrivoxEditor::defaultWidth, BrivoxEditor::defaultHeight, true);

    for (auto _ : state)
    {
        juce::Graphics g (frame);
        g.drawImageAt (stillLayers, 0, 0);
        benchmark::DoNotOptimize (frame.getPixelAt (470, 350));
    }

    state.SetLabel (state.range (0) == 0 ? "into ARGB" : "into RGB");
}
BENCHMARK (stillLayersBlit)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
