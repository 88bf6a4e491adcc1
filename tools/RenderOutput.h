#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Where a render goes. A file is written under a temporary name beside it (".NAME.partial") and renamed
    over it only when complete; "-" streams the WAV to standard output. */
class RenderOutput
{
public:
    /** Decides where the path writes. An existing output that is not a regular file (a FIFO, a device, a
        socket) is refused; a symbolic link writes its target, beside the target, and stays a link.
        On failure returns nullptr and sets a one-line error. */
    static std::unique_ptr<RenderOutput> resolve (const juce::String& path, juce::String& error);

    ~RenderOutput();

    bool isStandardOutput() const noexcept { return toStandardOutput; }

    /** The file that ends up holding the render (after links are followed). */
    const juce::File& getTarget() const noexcept { return target; }

    /** Starts a WAV writer. knownFrames is the render's length when it is known before it starts (-1 if not):
        a stream's header then carries the true sizes, otherwise 0xFFFFFFFF. */
    std::unique_ptr<juce::AudioFormatWriter> startWriter (double sampleRate, int numChannels, int bits,
                                                          juce::int64 knownFrames, juce::String& error);

    /** Ends a render: closes the writer and, when the render was written whole, moves the temporary file
        into place. Returns false (with an error when there is more to say) otherwise; the temporary file is
        gone either way. */
    bool finish (std::unique_ptr<juce::AudioFormatWriter> writer, bool writtenWhole, juce::String& error);

    /** Removes the temporaries of every render of this process on SIGINT, SIGTERM and SIGHUP, then dies of
        the signal as it would have without the handler. */
    static void removeTemporariesOnSignals();

private:
    RenderOutput() = default;

    juce::String displayPath;
    juce::File target, temporary;
    bool toStandardOutput = false;
    bool streamFailed = false;
    int temporarySlot = -1;
    class StreamedOutput;
    StreamedOutput* stream = nullptr;   // owned by the writer
};
