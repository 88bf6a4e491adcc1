#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** The audio a render reads: a file or standard input ("-").

    WAV is read by our own reader, which trusts no size field beyond the bytes that are really there: a data
    chunk that claims more than the file holds renders what it holds, a data size of 0 or 0xFFFFFFFF (what
    converters write to a pipe) runs to the end of the file, the RIFF size is not needed, a fmt chunk may
    follow the data chunk, samples are read as wide as their slots (12 bits in 16), and 64-bit float is read.
    Other formats (AIFF, FLAC, Ogg Vorbis) go through the framework. Standard input, a FIFO or any other file
    that cannot seek must carry WAV. */
class RenderInput
{
public:
    /** Opens the input; on failure returns nullptr and sets a one-line error. */
    static std::unique_ptr<RenderInput> open (const juce::String& path, juce::String& error);

    ~RenderInput();

    int getNumChannels() const noexcept { return numChannels; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** The number of frames, or -1 for a stream whose end is known only when it comes. */
    juce::int64 getLength() const noexcept { return length; }

    bool isStream() const noexcept { return stream; }

    /** Reads the next frames, in order from the start, into buffer from sample 0 (a mono input fills channel 0).
        Returns how many came: numFrames, fewer at the end of the input, -1 on a read error. */
    int readNext (juce::AudioBuffer<float>& buffer, int numFrames);

private:
    RenderInput() = default;

    std::unique_ptr<juce::AudioFormatReader> reader;
    int numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 length = -1;
    juce::int64 position = 0;
    bool stream = false;
};
