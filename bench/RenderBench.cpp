// The renderer on a 60 second stereo file with the all-on roll, run as a user runs it (the built
// brivox-render program, reading and writing WAV files included). Goal: realTimeFactor >= 40.
#include "engine/Roll.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace
{
    constexpr double fileSeconds = 60.0;
    constexpr double fileRate = 48000.0;

    juce::File scratchFolder()
    {
        static const juce::File folder = []
        {
            auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("brivox-render-bench-" + juce::String (juce::Time::currentTimeMillis()));
            f.createDirectory();
            return f;
        }();

        return folder;
    }

    /** A minute of 24-bit stereo noise and tones, written once per run. */
    juce::File inputFile()
    {
        static const juce::File file = []
        {
            auto f = scratchFolder().getChildFile ("minute.wav");
            const int length = (int) (fileSeconds * fileRate);
            juce::AudioBuffer<float> audio (2, length);
            juce::Random random (9);

            for (int i = 0; i < length; ++i)
            {
                const float tone = 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / fileRate);
                audio.setSample (0, i, tone + 0.2f * (random.nextFloat() - 0.5f));
                audio.setSample (1, i, tone - 0.2f * (random.nextFloat() - 0.5f));
            }

            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (f), fileRate, 2, 24, {}, 0));

            if (writer != nullptr)
                writer->writeFromAudioSampleBuffer (audio, 0, length);

            return f;
        }();

        return file;
    }

    int allOnRoll()
    {
        int bestRoll = 1, bestCount = -1;

        for (int n = 1; n <= 9999 && bestCount < numEffects; ++n)
        {
            const auto roll = makeRoll (n, 0.5f, true);
            const int count = (int) std::count (roll.enabled.begin(), roll.enabled.end(), true);

            if (count > bestCount)
            {
                bestCount = count;
                bestRoll = n;
            }
        }

        return bestRoll;
    }
}

static void renderMinute (benchmark::State& state)
{
    const auto input = inputFile();
    const auto output = scratchFolder().getChildFile ("rendered.wav");
    const juce::StringArray command { BRIVOX_RENDER_PATH, "--roll", juce::String (allOnRoll()),
                                      input.getFullPathName(), output.getFullPathName() };
    double seconds = 0.0;
    int runs = 0;

    for (auto _ : state)
    {
        output.deleteFile();
        juce::ChildProcess render;
        const auto started = std::chrono::steady_clock::now();

        if (! render.start (command, juce::ChildProcess::wantStdErr) || ! render.waitForProcessToFinish (600000)
            || render.getExitCode() != 0)
        {
            state.SkipWithError ("brivox-render failed");
            break;
        }

        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        ++runs;
    }

    if (runs > 0)
        state.counters["realTimeFactor"] = fileSeconds * runs / seconds;

    state.SetLabel ("60 s, 48 kHz stereo, roll " + std::to_string (allOnRoll()));
}
BENCHMARK (renderMinute)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
