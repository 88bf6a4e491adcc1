#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace brivox
{
    /** The audio a render reads: a file or standard input ("-").

        WAV and AIFF are read by our own readers, which trust no size field beyond the bytes that are really
        there (see readWavLayout and readAiffLayout); FLAC goes through the framework's decoder at the length it
        can decode, not the one STREAMINFO claims; Ogg Vorbis goes through the framework. An input that holds
        less than its header claims renders what it holds, and getWarning says so. Standard input, a FIFO or
        any other file that cannot seek must carry WAV or AIFF. */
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
            Returns how many came: numFrames, fewer at the end of the input, -1 on a read error (see getReadError). */
        int readNext (juce::AudioBuffer<float>& buffer, int numFrames);

        /** Why the last read failed, in one line that names the input. */
        const juce::String& getReadError() const noexcept { return readError; }

        /** A one-line warning when the input holds fewer frames than its header claims (known when it is opened
            for a file, at its end for a stream); empty otherwise. */
        juce::String getWarning() const;

    private:
        RenderInput() = default;

        std::unique_ptr<juce::AudioFormatReader> reader;
        std::function<juce::String()> sourceFailure;   // the source's read error, empty while there is none
        juce::String name, readError, claimedBy;
        int numChannels = 0;
        double sampleRate = 0.0;
        juce::int64 length = -1, position = 0, claimedFrames = -1;
        bool stream = false, ended = false;
    };
}
