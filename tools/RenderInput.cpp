/*
 * Opens the audio a render reads, from a file, a pipe or standard input, and hands it out block by
 * block as floats. Opening picks a byte stream and looks at its first twelve bytes; for WAV the
 * chunks are parsed into a layout, which is checked before a reader takes over the stream, while
 * other formats go through the framework's readers and need a regular file. Reading then advances
 * one stored position, so calls follow one another through the input. Refusals set the caller's
 * error string and yield null. The end of a stream is only known once a read falls short.
 */
#include "RenderInput.h"

#include <cerrno>
#include <cstring>

#if JUCE_WINDOWS
 #include <io.h>
#else
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
    /** Sets the one-line error and says no. */
    bool refuse (juce::String& error, const juce::String& message)
    {
        error = message;
        return false;
    }

    /** A file descriptor read from start to end: standard input, a pipe, a FIFO, a character device.
        It cannot go back; setPosition only skips forward. */
    class DescriptorInputStream final : public juce::InputStream
    {
    public:
        DescriptorInputStream (int descriptorToRead, bool closeWhenDone) : descriptor (descriptorToRead), owned (closeWhenDone) {}

        ~DescriptorInputStream() override
        {
            if (owned)
               #if JUCE_WINDOWS
                _close (descriptor);
               #else
                ::close (descriptor);
               #endif
        }

        juce::int64 getTotalLength() override { return -1; }
        bool isExhausted() override { return exhausted; }
        juce::int64 getPosition() override { return position; }

        // A pipe hands out whatever has arrived, often less than asked, so this loops until the
        // request is full or the input ends. With 1000 bytes wanted and 600 then 400 arriving, it
        // returns 1000, and callers can take a short result as the end.
        int read (void* destBuffer, int maxBytesToRead) override
        {
            int total = 0;

            while (total < maxBytesToRead && ! exhausted)
            {
               #if JUCE_WINDOWS
                const auto got = _read (descriptor, static_cast<char*> (destBuffer) + total, (unsigned int) (maxBytesToRead - total));
               #else
                const auto got = ::read (descriptor, static_cast<char*> (destBuffer) + total, (size_t) (maxBytesToRead - total));
               #endif

                // A signal interrupted the call before any data came; that is not the end, so try
                // again.
                if (got < 0 && errno == EINTR)
                    continue;

                // 0 is the end and a negative value an error; both stop the stream for good, and
                // failed tells them apart.
                if (got <= 0)
                {
                    exhausted = true;
                    failed = got < 0;
                    break;
                }

                total += (int) got;
            }

            position += total;
            return total;
        }

        bool setPosition (juce::int64 newPosition) override
        {
            if (newPosition < position)
                return false;

            // Skipping reads and discards, which moves position through read(); if the input ends
            // first, position falls short and the result is false.
            skipNextBytes (newPosition - position);
            return position == newPosition;
        }

        bool hasFailed() const noexcept { return failed; }

    private:
        int descriptor;
        bool owned;
        juce::int64 position = 0;
        bool exhausted = false, failed = false;
    };

    juce::uint32 littleEndian32 (const juce::uint8* bytes) noexcept { return juce::ByteOrder::littleEndianInt (bytes); }
    int littleEndian16 (const juce::uint8* bytes) noexcept { return (int) juce::ByteOrder::littleEndianShort (bytes); }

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

    juce::String formatName (int tag)
    {
        switch (tag)
        {
            case 0x0002: return "Microsoft ADPCM";
            case 0x0006: return "A-law";
            case 0x0007: return "mu-law";
            case 0x0011: return "IMA ADPCM";
            case 0x0031: return "GSM 6.10";
            case 0x0050: return "MPEG";
            case 0x0055: return "MP3";
            case 0x674f: case 0x6750: case 0x6751: case 0x676f: case 0x6770: case 0x6771: return "Ogg Vorbis";
            default: return {};
        }
    }

    /** What the chunks of a WAV file say, checked against the bytes that are there. */
    struct WavLayout
    {
        int formatTag = 0;          // WAVE_FORMAT_EXTENSIBLE resolved to its sub-format's tag; -1 unknown
        int numChannels = 0;
        juce::uint32 sampleRate = 0;
        // The header's bytes per frame. checkFormat uses it only to detect widened slots; the
        // reader works with slotBytes times the channel count.
        int blockAlign = 0;
        int bitsPerSample = 0;
        juce::int64 dataStart = -1;
        juce::int64 dataBytes = -1; // -1: to the end of the stream
        int slotBytes = 0;          // bytes per sample as stored, set by checkFormat
        bool isFloat = false;
    };

    /** Reads the chunk headers up to the audio. The RIFF (or RF64) size is not needed: chunks are read until
        both fmt and data are found. Returns false with an error for a file that cannot be read as WAV. */
    bool readWavChunks (juce::InputStream& in, bool canSeek, bool isRF64, const juce::String& name,
                        WavLayout& layout, juce::String& error)
    {
        const auto fileLength = canSeek ? in.getTotalLength() : (juce::int64) -1;
        juce::int64 ds64DataSize = -1;
        bool haveFmt = false, haveData = false;

        auto skip = [&] (juce::int64 bytes)
        {
            if (canSeek)
                in.setPosition (in.getPosition() + bytes);
            else
                in.skipNextBytes (bytes);
        };

        // Expects the stream just after the 12-byte RIFF header. The loop ends when both chunks
        // are found, when a chunk header cannot be read whole or when a seekable file is at its
        // end; the checks after it tell which chunk is missing.
        for (;;)
        {
            juce::uint8 header[8];

            if (! readExactly (in, header, 8))
                break;

            const juce::String id (reinterpret_cast<const char*> (header), 4);
            const juce::uint32 size = littleEndian32 (header + 4);
            // Chunks are padded to an even length without counting the pad byte in size: a chunk
            // of 5 bytes takes 6.
            const juce::int64 pad = size & 1;
            const auto chunkStart = in.getPosition();

            // Only the first fmt and the first data chunk count; a second one is skipped like any other chunk.
            if (id == "fmt " && ! haveFmt)
            {
                if (size < 16)
                    return refuse (error, name + " is a WAV file whose fmt chunk is too short (" + juce::String (size) + " bytes)");

                juce::uint8 fmt[40] = {};
                // A larger chunk is read up to 40 bytes and the rest skipped: size 50 reads 40,
                // then skips 10. A size of 16 leaves the remainder of fmt zero.
                const int wanted = (int) juce::jmin ((juce::uint32) sizeof (fmt), size);

                if (! readExactly (in, fmt, wanted))
                    return refuse (error, name + " is a WAV file that ends inside its fmt chunk");

                layout.formatTag = littleEndian16 (fmt);
                layout.numChannels = littleEndian16 (fmt + 2);
                layout.sampleRate = littleEndian32 (fmt + 4);
                layout.blockAlign = littleEndian16 (fmt + 12);
                layout.bitsPerSample = littleEndian16 (fmt + 14);

                if (layout.formatTag == 0xfffe)
                {
                    // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID's first field is the format tag; the rest is fixed.
                    static constexpr juce::uint8 guidTail[] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

                    if (size < 40)
                        return refuse (error, name + " is a WAV file whose extensible fmt chunk is too short (" + juce::String (size) + " bytes)");

                    // A GUID with another tail does not carry a format tag, so -1 sends it to the
                    // unknown-data refusal in checkFormat.
                    layout.formatTag = std::memcmp (fmt + 28, guidTail, sizeof (guidTail)) == 0 ? (int) littleEndian32 (fmt + 24) : -1;
                }

                haveFmt = true;
                skip ((juce::int64) size + pad - wanted);

                if (haveData)
                    break;
            }
            else if (id == "ds64" && isRF64)
            {
                juce::uint8 sizes[24] = {};
                const int wanted = (int) juce::jmin ((juce::uint32) sizeof (sizes), size);
                readExactly (in, sizes, wanted);

                if (wanted >= 16)
                    ds64DataSize = (juce::int64) juce::ByteOrder::littleEndianInt64 (sizes + 8);

                skip ((juce::int64) size + pad - wanted);
            }
            else if (id == "data" && ! haveData)
            {
                // 0 and 0xFFFFFFFF are what writers that cannot seek back leave there: the data runs to the end.
                juce::int64 claimed = size;
                bool toEnd = size == 0 || size == 0xffffffffu;

                // Only the 0xffffffff marker defers to the ds64 size; other sizes are taken as
                // they stand. The ds64 chunk must have come before this one to count.
                if (isRF64 && size == 0xffffffffu && ds64DataSize > 0)
                {
                    claimed = ds64DataSize;
                    toEnd = false;
                }

                layout.dataStart = chunkStart;

                if (canSeek)
                {
                    const auto available = juce::jmax ((juce::int64) 0, fileLength - chunkStart);
                    // A file cut short holds less than it claims: 2000 bytes claimed with 1500
                    // left gives 1500, so the length matches what can be read.
                    layout.dataBytes = toEnd ? available : juce::jmin (claimed, available);
                }
                else
                {
                    // A stream offers nothing to check the claim against; if it ends early,
                    // WavReader finds out by a short read.
                    layout.dataBytes = toEnd ? -1 : claimed;
                }

                haveData = true;

                // The stream now stands at the first sample. A source that cannot seek depends on
                // stopping exactly here, as it could not come back.
                if (haveFmt)
                    break;

                if (! canSeek)
                    return refuse (error, name + " is a WAV stream whose fmt chunk comes after its data chunk; a stream cannot go back to the data");

                // With the data taken to run to the end, no later chunk can exist to hold the
                // format.
                if (toEnd)
                    return refuse (error, name + " is a WAV file whose data chunk runs to the end of the file with no fmt chunk before it");

                // Go on behind the data to look for fmt, over the pad byte too. dataBytes cannot
                // be -1 here, since only streams leave it so and they were refused above.
                skip (layout.dataBytes + (layout.dataBytes & 1));
            }
            else
            {
                skip ((juce::int64) size + pad);
            }

            // Skipping a chunk with an overlong size can land at or past the end, where there is
            // no further header to read.
            if (canSeek && in.getPosition() >= fileLength)
                break;
        }

        if (! haveFmt)
            return refuse (error, name + " is a WAV file without a fmt chunk");

        if (! haveData)
            return refuse (error, name + " is a WAV file without a data chunk");

        return true;
    }

    /** Checks what a render needs of any input: a channel count and a sample rate it can run. */
    bool checkChannelsAndRate (const juce::String& name, juce::int64 numChannels, double sampleRate, juce::String& error)
    {
        // This has to run before checkFormat, which divides by the channel count.
        if (numChannels < 1)
            return refuse (error, name + " has no channels");

        if (numChannels > 2)
            return refuse (error, name + " has " + juce::String (numChannels) + " channels; only mono and stereo are rendered");

        // Written as a negated range so that a NaN rate is refused as well; both limits themselves
        // are accepted.
        if (! (sampleRate >= 8000.0 && sampleRate <= 768000.0))
            return refuse (error, name + " has a sample rate of " + juce::String (sampleRate, 0) + " Hz; 8000 to 768000 Hz are rendered");

        return true;
    }

    /** Decides how wide a stored sample is. A slot may be wider than its bits (12 bits in 16, 20 or 24 in 32):
        the block alignment says so, and the sample is read as wide as its slot, the meaningful bits on top. */
    bool checkFormat (const juce::String& name, WavLayout& layout, juce::String& error)
    {
        const int bits = layout.bitsPerSample;

        if (layout.formatTag == 1)
        {
            if (bits < 1 || bits > 32)
                return refuse (error, name + " has " + juce::String (bits) + "-bit integer samples; 1 to 32 bits are read");

            // Rounds up to whole bytes: 12 bits give 2, 20 bits give 3.
            layout.slotBytes = (bits + 7) / 8;
            const int alignedSlot = layout.blockAlign / layout.numChannels;

            // 20-bit stereo with a block alignment of 8 has 8 / 2 = 4 bytes per sample, so the
            // slot grows from 3 to 4. An alignment that does not divide evenly, is too small or
            // exceeds the 4 bytes convert() handles for integers is ignored.
            if (layout.blockAlign % layout.numChannels == 0 && alignedSlot > layout.slotBytes && alignedSlot <= 4)
                layout.slotBytes = alignedSlot;

            return true;
        }

        if (layout.formatTag == 3)
        {
            if (bits != 32 && bits != 64)
                return refuse (error, name + " has " + juce::String (bits) + "-bit float samples; 32 and 64 bits are read");

            layout.slotBytes = bits / 8;
            layout.isFloat = true;
            return true;
        }

        const auto known = formatName (layout.formatTag);
        error = name + " holds " + (known.isNotEmpty() ? known + " data" : juce::String ("an unknown kind of data"))
              + (layout.formatTag >= 0 ? " (WAV format 0x" + juce::String::toHexString (layout.formatTag).paddedLeft ('0', 4) + ")" : juce::String())
              + ", which is not read; only PCM and float WAV are";
        return false;
    }

    /** Reads the samples of a checked WAV layout, as many as are really there. */
    class WavReader final : public juce::AudioFormatReader
    {
    public:
        // Takes ownership of source, which must stand at dataStart. The layout must have passed
        // checkFormat: with slotBytes still 0, frameBytes would be 0 and the divisions by it would
        // fail.
        WavReader (juce::InputStream* source, const WavLayout& layoutToRead, bool canSeekSource)
            : AudioFormatReader (source, "WAV file"), layout (layoutToRead), canSeek (canSeekSource)
        {
            sampleRate = (double) layout.sampleRate;
            numChannels = (unsigned int) layout.numChannels;
            bitsPerSample = (unsigned int) layout.bitsPerSample;
            usesFloatingPointData = layout.isFloat;
            frameBytes = layout.slotBytes * layout.numChannels;
            // An unknown length becomes a huge one so that requests are not cut short; the end
            // then shows as a short read. A partial frame at the end of a known length is not
            // counted: 100 bytes in frames of 6 give 16.
            lengthInSamples = layout.dataBytes >= 0 ? layout.dataBytes / frameBytes : std::numeric_limits<juce::int64>::max() / 2;
            nextFrame = 0;
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            // Consecutive reads do not seek, which is what lets a stream be read at all; a jump on
            // a stream fails.
            if (startSampleInFile != nextFrame)
            {
                if (! canSeek || ! input->setPosition (layout.dataStart + startSampleInFile * frameBytes))
                    return false;

                nextFrame = startSampleInFile;
            }

            const auto wanted = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, lengthInSamples - startSampleInFile);
            scratch.ensureSize ((size_t) wanted * (size_t) frameBytes + 8, false);

            int got = 0;

            while (got < wanted * frameBytes)
            {
                const int n = input->read (static_cast<char*> (scratch.getData()) + got, wanted * frameBytes - got);

                if (n <= 0)
                    break;

                got += n;
            }

            const int frames = got / frameBytes;   // a frame cut off by the end is dropped
            convert (destChannels, numDestChannels, startOffsetInDestBuffer, frames);

            for (int c = 0; c < numDestChannels; ++c)
                if (destChannels[c] != nullptr)
                    juce::zeromem (destChannels[c] + startOffsetInDestBuffer + frames, (size_t) (numSamples - frames) * sizeof (int));

            nextFrame = startSampleInFile + frames;

            // Only the first short read sets the end, and asking beyond a known length counts too:
            // 1000 frames left for a request of 4096 put the end 1000 frames after the start.
            if (frames < numSamples && endFrame < 0)
                endFrame = nextFrame;

            return true;
        }

        /** The frame at which the data ended, once a read has come to it; -1 before. */
        juce::int64 getEndFrame() const noexcept { return endFrame; }

    private:
        /** The same conversions the framework's WAV reader makes, so that a file sounds as it always did. */
        void convert (int* const* dest, int numDest, int offset, int frames) const noexcept
        {
            using namespace juce;
            const void* source = scratch.getData();
            const int channels = layout.numChannels;

            // The framework's AudioData has no 64-bit float type for ReadHelper, so doubles are
            // narrowed by hand.
            if (layout.isFloat && layout.slotBytes == 8)
            {
                for (int c = 0; c < numDest; ++c)
                {
                    if (dest[c] == nullptr)
                        continue;

                    // For float data the framework passes its float buffers through int pointers,
                    // as usesFloatingPointData tells it to.
                    auto* out = reinterpret_cast<float*> (dest[c]) + offset;

                    for (int i = 0; i < frames; ++i)
                    {
                        uint64 bits;
                        std::memcpy (&bits, static_cast<const char*> (source) + ((size_t) i * (size_t) channels + (size_t) c) * 8, 8);
                        bits = ByteOrder::swapIfBigEndian (bits);
                        double value;
                        std::memcpy (&value, &bits, 8);
                        out[i] = (float) value;
                    }
                }

                return;
            }

            switch (layout.slotBytes)
            {
                // 8-bit WAV samples are unsigned with silence at 128, the wider integers are
                // signed; all are scaled up to the full 32-bit range.
                case 1: ReadHelper<AudioData::Int32, AudioData::UInt8, AudioData::LittleEndian>::read (dest, offset, numDest, source, channels, frames); break;
                case 2: ReadHelper<AudioData::Int32, AudioData::Int16, AudioData::LittleEndian>::read (dest, offset, numDest, source, channels, frames); break;
                case 3: ReadHelper<AudioData::Int32, AudioData::Int24, AudioData::LittleEndian>::read (dest, offset, numDest, source, channels, frames); break;
                case 4:
                    if (layout.isFloat)
                        ReadHelper<AudioData::Float32, AudioData::Float32, AudioData::LittleEndian>::read (reinterpret_cast<float* const*> (dest), offset, numDest, source, channels, frames);
                    else
                        ReadHelper<AudioData::Int32, AudioData::Int32, AudioData::LittleEndian>::read (dest, offset, numDest, source, channels, frames);
                    break;
                default: break;
            }
        }

        WavLayout layout;
        bool canSeek;
        int frameBytes = 1;
        juce::int64 nextFrame = 0, endFrame = -1;
        juce::MemoryBlock scratch;
    };
}

RenderInput::~RenderInput() = default;

std::unique_ptr<RenderInput> RenderInput::open (const juce::String& path, juce::String& error)
{
    auto refused = [&error] (const juce::String& message) { error = message; return std::unique_ptr<RenderInput>(); };
    const bool fromStandardInput = path == "-";
    const auto name = fromStandardInput ? juce::String ("standard input") : path;
    std::unique_ptr<juce::InputStream> in;
    bool canSeek = true;
    juce::File file;

    if (fromStandardInput)
    {
       #if JUCE_WINDOWS
        if (_isatty (0))
       #else
        if (::isatty (0))
       #endif
            return refused ("cannot read - : standard input is a terminal; give it a WAV stream through a pipe");

        in = std::make_unique<DescriptorInputStream> (0, false);
        canSeek = false;
    }
    else
    {
        file = juce::File::getCurrentWorkingDirectory().getChildFile (path);

        if (file.isDirectory())
            return refused ("cannot read " + path + ": it is a folder");

        if (! file.exists())
            return refused ("cannot read " + path + ": no such file");

       #if ! JUCE_WINDOWS
        // A FIFO, a character device or a process substitution (/dev/fd/63) is read as a stream.
        struct stat info {};

        // stat follows symbolic links, so a link to a regular file is still opened as a seekable
        // file.
        if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
        {
            const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);

            if (descriptor < 0)
                return refused ("cannot read " + path + ": " + juce::String (std::strerror (errno)));

            in = std::make_unique<DescriptorInputStream> (descriptor, true);
            canSeek = false;
        }
       #endif

        if (in == nullptr)
        {
            auto fileStream = std::make_unique<juce::FileInputStream> (file);

            if (fileStream->failedToOpen())
                return refused ("cannot read " + path + ": " + fileStream->getStatus().getErrorMessage().toLowerCase());

            in = std::move (fileStream);
        }
    }

    juce::uint8 riff[12] = {};
    // These 12 bytes are consumed here, so readWavChunks starts at the first chunk header.
    const bool haveHeader = readExactly (*in, riff, 12);
    const juce::String magic (reinterpret_cast<const char*> (riff), 4);
    const bool isWav = haveHeader && (magic == "RIFF" || magic == "RF64" || magic == "BW64")
                       && juce::String (reinterpret_cast<const char*> (riff + 8), 4) == "WAVE";

    std::unique_ptr<RenderInput> result (new RenderInput());
    result->stream = ! canSeek;

    if (isWav)
    {
        WavLayout layout;

        // The order matters: the layout must be filled first, and the channel count checked before
        // checkFormat divides by it. Each step sets the error itself, so null is enough here.
        if (! readWavChunks (*in, canSeek, magic != "RIFF", name, layout, error)
            || ! checkChannelsAndRate (name, layout.numChannels, (double) layout.sampleRate, error)
            || ! checkFormat (name, layout, error))
            return nullptr;

        // Goes back to the samples when fmt came after the data; a stream already stands there.
        if (canSeek && ! in->setPosition (layout.dataStart))
            return refused ("cannot read " + name);

        auto wavReader = std::make_unique<WavReader> (in.release(), layout, canSeek);
        // A stream keeps its length at -1 even when its header claims a size, so readNext relies
        // on the end that the reader finds.
        result->length = layout.dataBytes >= 0 && canSeek ? wavReader->lengthInSamples : -1;
        result->reader = std::move (wavReader);
    }
    else
    {
        // The first 12 bytes are already gone from a stream, and the other formats are opened from
        // the file by name.
        if (! canSeek)
            return refused (name + " is not a WAV stream; only WAV is read from a pipe or standard input");

        // Closes this handle first; the format manager then opens the file afresh from its start.
        in.reset();
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        result->reader.reset (formats.createReaderFor (file));

        if (result->reader == nullptr)
            return refused ("cannot read " + path + ": not an audio file in a known format");

        if (! checkChannelsAndRate (name, (juce::int64) result->reader->numChannels, result->reader->sampleRate, error))
            return nullptr;

        result->length = result->reader->lengthInSamples;
    }

    result->numChannels = (int) result->reader->numChannels;
    result->sampleRate = result->reader->sampleRate;
    return result;
}

// Returns the number of frames delivered, 0 at the end and -1 when the reader fails. The buffer
// must have room for numFrames.
int RenderInput::readNext (juce::AudioBuffer<float>& buffer, int numFrames)
{
    // A known length trims the last block: with 100 frames left, a request for 512 becomes 100.
    if (length >= 0)
        numFrames = (int) juce::jmin ((juce::int64) numFrames, length - position);

    if (numFrames <= 0)
        return 0;

    if (! reader->read (&buffer, 0, numFrames, position, true, numChannels > 1))
        return -1;

    int frames = numFrames;

    // At the end of a stream the reader fills the rest of the block with silence and still
    // succeeds, so the true count comes from its end frame: at position 900 with the end at 1000,
    // a request for 512 delivers 100. The next call then delivers 0.
    if (auto* wav = dynamic_cast<WavReader*> (reader.get()))
        if (wav->getEndFrame() >= 0)
            frames = (int) juce::jmax ((juce::int64) 0, juce::jmin ((juce::int64) numFrames, wav->getEndFrame() - position));

    position += frames;
    return frames;
}
