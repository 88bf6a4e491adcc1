#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace brivox
{
    /** Where the samples of an uncompressed file (WAV or AIFF) lie and how they are stored, as the file's
        chunks say once every size in them has been checked against the bytes that are really there. */
    struct PcmLayout
    {
        int numChannels = 0;
        double sampleRate = 0.0;
        int bitsPerSample = 0;          // as the header says: 12 in a 16-bit slot stays 12
        int slotBytes = 0;              // bytes per sample as stored: 1, 2, 3, 4 or 8
        bool isFloat = false;
        bool bigEndian = false;
        bool offsetBinary = false;      // 8-bit samples stored unsigned, silence at 128 (WAV, AIFF-C "raw ")
        juce::int64 dataStart = -1;     // the stream position of the first frame
        juce::int64 frames = -1;        // the frames there are to read; -1: up to the end of the stream
        juce::int64 claimedFrames = -1; // the length the header claims, when it claims one
        juce::String claimedBy;         // what in the header claims it ("its data chunk"), for the warning

        int frameBytes() const noexcept { return slotBytes * numChannels; }
    };

    /** Reads the frames of a checked layout in order, as many as are really there, and converts them as the
        framework's own readers do (so a file renders as it always did). A stream is read from start to end;
        a seekable source may also be read from anywhere. */
    class PcmStreamReader final : public juce::AudioFormatReader
    {
    public:
        PcmStreamReader (juce::InputStream* source, const PcmLayout& layoutToRead, bool canSeekSource,
                         const juce::String& formatNameToShow);

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override;

        /** The frame at which the data ended, once a read has come to it; -1 before. */
        juce::int64 getEndFrame() const noexcept { return endFrame; }

    private:
        void convert (int* const* dest, int numDest, int offset, int numFrames) const noexcept;

        PcmLayout layout;
        bool canSeek;
        int frameBytes = 1;
        juce::int64 nextFrame = 0, endFrame = -1;
        juce::MemoryBlock scratch;
    };

    /** Checks what a render needs of any input: a channel count and a sample rate it can run. On failure
        returns false and sets a one-line error that names the input. */
    bool checkChannelsAndRate (const juce::String& name, juce::int64 numChannels, double sampleRate, juce::String& error);

    /** Reads numBytes or fewer at the end of the stream; returns whether all came. */
    bool readExactly (juce::InputStream& in, void* destination, int numBytes);

    /** Moves past bytes of a stream: by seeking where it can, by reading them where it cannot. */
    void skipBytes (juce::InputStream& in, bool canSeek, juce::int64 bytes);

    /** For the readers of chunks: sets the one-line error and returns false. */
    inline bool refuse (juce::String& error, const juce::String& message)
    {
        error = message;
        return false;
    }
}
