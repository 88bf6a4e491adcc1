#pragma once

#include "plugin/BrivoxProcessor.h"

#include <cmath>

namespace brivox
{
    /** What bench/standalone-cpu.sh plays through the program, continued from where the last call stopped:
        JACK's example client's sines (0.2 at 240 Hz left, 720 Hz right, from its table of 200 samples at
        48 kHz) in blocks of 256. Used by the editor's benchmarks and the tests that count what a frame costs. */
    inline void playExampleClient (BrivoxProcessor& processor, int& position, int blocks)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        for (int block = 0; block < blocks; ++block)
        {
            for (int i = 0; i < 256; ++i, ++position)
            {
                buffer.setSample (0, i, 0.2f * (float) std::sin (6.283185307 * (position % 200) / 200.0));
                buffer.setSample (1, i, 0.2f * (float) std::sin (6.283185307 * ((3 * position) % 200) / 200.0));
            }

            processor.processBlock (buffer, midi);
        }
    }
}
