/*
 * Turns the stored frames of an uncompressed file into samples per channel, and holds small
 * helpers for checking and reading an input. A read seeks if it must, fills scratch with raw
 * interleaved bytes, lets convert spread them over the channels and zeroes what did not come.
 * nextFrame ties the reads together: it has to match the frame at which the source stands, so the
 * source must be at layout.dataStart before the first read. endFrame keeps where the data ran out.
 */
#include "PcmStreamReader.h"

#include <cstring>
#include <limits>

namespace brivox
{
    PcmStreamReader::PcmStreamReader (juce::InputStream* source, const PcmLayout& layoutToRead, bool canSeekSource,
                                      const juce::String& formatNameToShow)
        : AudioFormatReader (source, formatNameToShow), layout (layoutToRead), canSeek (canSeekSource)
    {
        sampleRate = layout.sampleRate;
        numChannels = (unsigned int) layout.numChannels;
        bitsPerSample = (unsigned int) layout.bitsPerSample;
        usesFloatingPointData = layout.isFloat;
        frameBytes = layout.frameBytes();
        // With no known length, half the largest int64 stands in: it outlasts a real stream, yet
        // adding a block size to it cannot overflow.
        lengthInSamples = layout.frames >= 0 ? layout.frames : std::numeric_limits<juce::int64>::max() / 2;
    }

    bool PcmStreamReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                       juce::int64 startSampleInFile, int numSamples)
    {
        // A read that continues where the last one ended needs no seek, which is how a pipe can be
        // read at all. Otherwise frame 1000 of 4-byte frames with dataStart 44 is sought at byte
        // 4044.
        if (startSampleInFile != nextFrame)
        {
            if (! canSeek || ! input->setPosition (layout.dataStart + startSampleInFile * frameBytes))
                return false;

            nextFrame = startSampleInFile;
        }

        // 512 frames asked with 100 left gives 100; a start beyond the end gives 0 rather than a
        // negative size.
        const auto wanted = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, lengthInSamples - startSampleInFile);
        scratch.ensureSize ((size_t) wanted * (size_t) frameBytes + 8, false);

        int got = 0;

        while (got < wanted * frameBytes)
        {
            const int n = input->read (static_cast<char*> (scratch.getData()) + got, wanted * frameBytes - got);

            // A failed read stops the loop just as the end does; RenderInput::readNext asks the
            // source itself to tell the two apart.
            if (n <= 0)
                break;

            got += n;
        }

        const int frames = got / frameBytes;   // a frame cut off by the end is dropped
        convert (destChannels, numDestChannels, startOffsetInDestBuffer, frames);

        // Even a short read leaves numSamples defined values per channel; zero bits are silence
        // both as int and as float.
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                juce::zeromem (destChannels[c] + startOffsetInDestBuffer + frames, (size_t) (numSamples - frames) * sizeof (int));

        nextFrame = startSampleInFile + frames;

        // Set once, at the first short read, whether layout.frames or the stream itself cut it.
        // The read still returns true, so a caller learns of the end from getEndFrame.
        if (frames < numSamples && endFrame < 0)
            endFrame = nextFrame;

        return true;
    }

    void PcmStreamReader::convert (int* const* dest, int numDest, int offset, int numFrames) const noexcept
    {
        using namespace juce;
        const void* source = scratch.getData();
        const int channels = layout.numChannels;

        if (layout.isFloat && layout.slotBytes == 8)
        {
            for (int c = 0; c < numDest; ++c)
            {
                if (dest[c] == nullptr)
                    continue;

                auto* out = reinterpret_cast<float*> (dest[c]) + offset;

                for (int i = 0; i < numFrames; ++i)
                {
                    uint64 bits;
                    // Copied as an integer first, so that the bytes are swapped before they are
                    // taken as a double and scratch needs no alignment. Frame 3, channel 1 of a
                    // stereo file starts at byte (3 * 2 + 1) * 8 = 56.
                    std::memcpy (&bits, static_cast<const char*> (source) + ((size_t) i * (size_t) channels + (size_t) c) * 8, 8);
                    bits = layout.bigEndian ? ByteOrder::swapIfLittleEndian (bits) : ByteOrder::swapIfBigEndian (bits);
                    double value;
                    std::memcpy (&value, &bits, 8);
                    out[i] = (float) value;
                }
            }

            return;
        }

        // The sample's meaningful bits are on top of its slot (12 bits in 16, 20 in 24), so reading the whole
        // slot gives the right value whatever the header's bit count.
        auto readAs = [&] (auto endianness)
        {
            using Endianness = decltype (endianness);

            switch (layout.slotBytes)
            {
                case 1:
                    // Unsigned samples are centred on the way, so 128 becomes 0.
                    if (layout.offsetBinary)
                        ReadHelper<AudioData::Int32, AudioData::UInt8, Endianness>::read (dest, offset, numDest, source, channels, numFrames);
                    else
                        ReadHelper<AudioData::Int32, AudioData::Int8, Endianness>::read (dest, offset, numDest, source, channels, numFrames);
                    break;
                case 2: ReadHelper<AudioData::Int32, AudioData::Int16, Endianness>::read (dest, offset, numDest, source, channels, numFrames); break;
                case 3: ReadHelper<AudioData::Int32, AudioData::Int24, Endianness>::read (dest, offset, numDest, source, channels, numFrames); break;
                case 4:
                    if (layout.isFloat)
                        ReadHelper<AudioData::Float32, AudioData::Float32, Endianness>::read (reinterpret_cast<float* const*> (dest), offset, numDest, source, channels, numFrames);
                    else
                        ReadHelper<AudioData::Int32, AudioData::Int32, Endianness>::read (dest, offset, numDest, source, channels, numFrames);
                    break;
                default: break;
            }
        };

        if (layout.bigEndian)
            readAs (AudioData::BigEndian());
        else
            readAs (AudioData::LittleEndian());
    }

    bool checkChannelsAndRate (const juce::String& name, juce::int64 numChannels, double sampleRate, juce::String& error)
    {
        if (numChannels < 1)
        {
            error = name + " has no channels";
            return false;
        }

        if (numChannels > 2)
        {
            error = name + " has " + juce::String (numChannels) + " channels; only mono and stereo are rendered";
            return false;
        }

        // Written as a negated range so that a NaN rate, for which both comparisons are false, is
        // refused too.
        if (! (sampleRate >= 8000.0 && sampleRate <= 768000.0))
        {
            error = name + " has a sample rate of " + juce::String (sampleRate, 0) + " Hz; 8000 to 768000 Hz are rendered";
            return false;
        }

        return true;
    }

    // On false, the bytes that did come are in destination and have been consumed from the stream.
    bool readExactly (juce::InputStream& in, void* destination, int numBytes)
    {
        int total = 0;

        while (total < numBytes)
        {
            const int got = in.read (static_cast<char*> (destination) + total, numBytes - total);

            if (got <= 0)
                break;

            total += got;
        }

        return total == numBytes;
    }

    void skipBytes (juce::InputStream& in, bool canSeek, juce::int64 bytes)
    {
        // Neither way reports a failure, so a skip beyond the end shows up at the caller's next
        // read.
        if (canSeek)
            in.setPosition (in.getPosition() + bytes);
        else
            in.skipNextBytes (bytes);
    }
}
