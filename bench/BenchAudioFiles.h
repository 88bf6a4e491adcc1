#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

/** Input files for the renderer's benchmarks, written once per run into a scratch folder of their own. */
namespace benchAudioFiles
{
    /** A fresh folder under the system's temporary folder, named after what it is for and the time. */
    inline juce::File makeScratchFolder (const juce::String& purpose)
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("brivox-" + purpose + "-" + juce::String (juce::Time::currentTimeMillis()));
        folder.createDirectory();
        return folder;
    }

    /** Writes a 24-bit stereo WAV of a tone with a little noise (seeded, so every run reads the same file). */
    inline juce::File writeToneAndNoise (const juce::File& file, double seconds, double rate, double toneHz, int seed)
    {
        const int length = (int) (seconds * rate);
        juce::AudioBuffer<float> audio (2, length);
        juce::Random random (seed);

        for (int i = 0; i < length; ++i)
        {
            const float tone = 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * toneHz * i / rate);
            audio.setSample (0, i, tone + 0.2f * (random.nextFloat() - 0.5f));
            audio.setSample (1, i, tone - 0.2f * (random.nextFloat() - 0.5f));
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));

        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, length);

        return file;
    }
}
