// The cost of one 33 ms editor tick on the message thread: the scope's copy and two 2048-point
// transforms, then painting the whole 940 x 700 window with its views into an image.

#include "engine/BrivoxProcessor.h"
#include "gui/BrivoxEditor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    /** The framework's message manager for the benchmarks that need one; set up on first use, on this thread. */
    void needFramework()
    {
        static juce::ScopedJuceInitialiser_GUI framework;
    }

    /** A processor whose scope rings and level meters hold a real signal: a chord through roll 7. */
    void feedSignal (BrivoxProcessor& processor)
    {
        processor.prepareToPlay (44100.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        int position = 0;

        for (int block = 0; block < 40; ++block)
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

    struct EditorBench
    {
        EditorBench()
        {
            feedSignal (processor);
            editor = std::make_unique<BrivoxEditor> (processor);
        }

        BrivoxProcessor processor;
        std::unique_ptr<BrivoxEditor> editor;
        juce::Image frame { juce::Image::ARGB, BrivoxEditor::defaultWidth, BrivoxEditor::defaultHeight, true };
    };
}

static void editorTick (benchmark::State& state)
{
    needFramework();
    EditorBench bench;

    for (auto _ : state)
    {
        bench.editor->timerCallback();
        juce::Graphics g (bench.frame);
        bench.editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (bench.frame.getPixelAt (470, 350));
    }
}
BENCHMARK (editorTick)->Unit (benchmark::kMillisecond);

static void scopeUpdateOnly (benchmark::State& state)
{
    needFramework();
    BrivoxProcessor processor;
    feedSignal (processor);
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
