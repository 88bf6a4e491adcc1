#pragma once

#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace brivox
{
    /** Where a render goes, in WAV, AIFF, FLAC or Ogg Vorbis.

        A file is written to a temporary file of its own in the output's folder (".NAME.XXXXXXXX.partial",
        created exclusively, so that renders side by side never share one) and renamed over the output only
        when every write, the flush to the disk and the close have succeeded: the output is always one whole
        render, and a render that fails leaves the old output byte for byte. "-" streams to standard output. */
    class RenderOutput
    {
    public:
        /** Decides where the path writes. An existing output that is not a regular file (a FIFO, a device, a
            socket) is refused, as is a symbolic link that loops; any other link writes its target, beside the
            target, and stays a link. On failure returns nullptr and sets a one-line error. */
        static std::unique_ptr<RenderOutput> resolve (const juce::String& path, OutputFormat format, juce::String& error);

        ~RenderOutput();

        bool isStandardOutput() const noexcept { return toStandardOutput; }

        /** The file that ends up holding the render (after links are followed). */
        const juce::File& getTarget() const noexcept { return target; }

        /** Starts the writer. bits applies to WAV, AIFF and FLAC, quality (0 to 10) to Ogg Vorbis. knownFrames
            is the render's length when it is known before it starts (-1 if not): a stream's header then carries
            the true sizes, otherwise sizes that say "to the end". On failure returns false with a one-line error. */
        bool start (double sampleRate, int numChannels, int bits, int quality, juce::int64 knownFrames, juce::String& error);

        /** Writes the first numFrames of buffer. On failure returns false with a one-line error. */
        bool write (const juce::AudioBuffer<float>& buffer, int numFrames, juce::String& error);

        /** Ends a render: finishes the writer and, when the render was written whole, moves the temporary file
            into place. Returns false, with an error when there is something to say, otherwise; the temporary
            file is gone either way. */
        bool finish (bool writtenWhole, juce::String& error);

        /** The first failure of the output's stream (its errno, 0 while there is none), noted by the stream. */
        struct Status
        {
            int errorNumber = 0;
            juce::String during;   // what was being done, for the message: "writing it", "closing it"
        };

    private:
        RenderOutput() = default;

        /** What a failed render of this output leaves: "OUT is left as it was" or "no file was made". */
        juce::String whatIsLeft() const;

        /** The one-line error for the status's failure, or for fallback when the stream did not fail. */
        juce::String failureText (const juce::String& fallback) const;

        /** Drops the writer and removes the temporary file, if there is one. */
        void discardTemporary();

        juce::String displayPath;
        juce::File target, temporary;
        OutputFormat format = OutputFormat::wav;
        bool toStandardOutput = false, targetExisted = false;
        int descriptor = -1;
        int temporarySlot = -1;
        Status status;
        std::unique_ptr<juce::AudioFormatWriter> writer;
    };
}
