/*
 * Walks the chunks of a WAV or RF64 input and works out where its samples lie, how they are stored
 * and how many frames there are. readWavLayout expects the stream to stand at the first chunk
 * header; it gathers the fmt, ds64 and data fields in any order a seekable file has them, and
 * stops once both fmt and data are known. Only then are the fields checked, and checkFormat
 * settles the slot width from which the frame counts are computed. An input that can't seek must
 * have fmt before data, and is left standing at its first sample.
 */
#include "WavChunks.h"

#include <cstring>

namespace brivox
{
    namespace
    {
        juce::uint32 littleEndian32 (const juce::uint8* bytes) noexcept { return juce::ByteOrder::littleEndianInt (bytes); }
        int littleEndian16 (const juce::uint8* bytes) noexcept { return (int) juce::ByteOrder::littleEndianShort (bytes); }

        // Names a format only for the refusal message; an empty result makes checkFormat speak of
        // an unknown kind of data.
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

        /** What the fmt chunk says before it is checked. */
        struct WavFormat
        {
            int formatTag = 0;      // WAVE_FORMAT_EXTENSIBLE resolved to its sub-format's tag; -1 unknown
            int numChannels = 0;
            juce::uint32 sampleRate = 0;
            int blockAlign = 0;
            int bitsPerSample = 0;
        };

        /** Decides how wide a stored sample is. A slot may be wider than its bits (12 bits in 16, 20 or 24 in 32):
            the block alignment says so, and the sample is read as wide as its slot, the meaningful bits on top. */
        bool checkFormat (const juce::String& name, const WavFormat& format, PcmLayout& layout, juce::String& error)
        {
            const int bits = format.bitsPerSample;
            layout.numChannels = format.numChannels;
            layout.sampleRate = (double) format.sampleRate;
            layout.bitsPerSample = bits;

            if (format.formatTag == 1)
            {
                if (bits < 1 || bits > 32)
                    return refuse (error, name + " has " + juce::String (bits) + "-bit integer samples; 1 to 32 bits are read");

                // Rounds up to whole bytes: 12 bits take 2 bytes, 20 bits take 3.
                layout.slotBytes = (bits + 7) / 8;
                // Divides by the channel count, so it must not be zero here; readWavLayout calls
                // checkChannelsAndRate first.
                const int alignedSlot = format.blockAlign / format.numChannels;

                // The block alignment can only widen the slot, up to 4 bytes, and only when it
                // divides evenly. Stereo 20-bit samples with a block of 8 bytes go from 3 to 4
                // bytes; with a block of 6 they stay at 3.
                if (format.blockAlign % format.numChannels == 0 && alignedSlot > layout.slotBytes && alignedSlot <= 4)
                    layout.slotBytes = alignedSlot;

                // One-byte WAV samples are unsigned with silence at 128, wider ones are signed.
                // This goes by the final slot, so it has to follow the widening: 8 bits in a
                // 2-byte slot count as signed.
                layout.offsetBinary = layout.slotBytes == 1;
                return true;
            }

            if (format.formatTag == 3)
            {
                if (bits != 32 && bits != 64)
                    return refuse (error, name + " has " + juce::String (bits) + "-bit float samples; 32 and 64 bits are read");

                layout.slotBytes = bits / 8;
                layout.isFloat = true;
                return true;
            }

            const auto known = formatName (format.formatTag);
            // A negative tag has no number worth showing, so the part in brackets is left out for
            // it.
            error = name + " holds " + (known.isNotEmpty() ? known + " data" : juce::String ("an unknown kind of data"))
                  + (format.formatTag >= 0 ? " (WAV format 0x" + juce::String::toHexString (format.formatTag).paddedLeft ('0', 4) + ")" : juce::String())
                  + ", which is not read; only PCM and float WAV are";
            return false;
        }
    }

    // On false, layout may already be partly filled and must not be used.
    bool readWavLayout (juce::InputStream& in, bool canSeek, bool isRF64, const juce::String& name,
                        PcmLayout& layout, juce::String& error)
    {
        const auto fileLength = canSeek ? in.getTotalLength() : (juce::int64) -1;
        // -1 stands for "not known" in all three. claimedBytes is what the header says, dataBytes
        // what can be read as far as that is known.
        juce::int64 ds64DataSize = -1, dataBytes = -1, claimedBytes = -1;
        WavFormat format;
        bool haveFmt = false, haveData = false;

        auto skip = [&] (juce::int64 bytes) { skipBytes (in, canSeek, bytes); };

        for (;;)
        {
            juce::uint8 header[8];

            // Too few bytes for another header simply ends the walk; whether enough was found is
            // decided after the loop.
            if (! readExactly (in, header, 8))
                break;

            const juce::String id (reinterpret_cast<const char*> (header), 4);
            const juce::uint32 size = littleEndian32 (header + 4);
            // Chunks start at even offsets, and the size leaves out the padding byte: a chunk of 5
            // bytes is followed by 1 more.
            const juce::int64 pad = size & 1;
            const auto chunkStart = in.getPosition();

            // Only the first fmt and the first data chunk count; a second one is skipped like any other chunk.
            if (id == "fmt " && ! haveFmt)
            {
                // The last field read below ends at byte 16.
                if (size < 16)
                    return refuse (error, name + " is a WAV file whose fmt chunk is too short (" + juce::String (size) + " bytes)");

                juce::uint8 fmt[40] = {};
                // Reads no more than the buffer holds and skips the rest: a chunk of 50 bytes
                // gives 40 read and 10 skipped, one of 18 leaves the remaining buffer zero.
                const int wanted = (int) juce::jmin ((juce::uint32) sizeof (fmt), size);

                if (! readExactly (in, fmt, wanted))
                    return refuse (error, name + " is a WAV file that ends inside its fmt chunk");

                format.formatTag = littleEndian16 (fmt);
                format.numChannels = littleEndian16 (fmt + 2);
                format.sampleRate = littleEndian32 (fmt + 4);
                format.blockAlign = littleEndian16 (fmt + 12);
                format.bitsPerSample = littleEndian16 (fmt + 14);

                if (format.formatTag == 0xfffe)
                {
                    // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID's first field is the format tag; the rest is fixed.
                    static constexpr juce::uint8 guidTail[] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

                    // The sub-format GUID takes bytes 24 to 39, so a shorter chunk doesn't hold
                    // all of it.
                    if (size < 40)
                        return refuse (error, name + " is a WAV file whose extensible fmt chunk is too short (" + juce::String (size) + " bytes)");

                    // Only a GUID with the standard tail carries a format tag in its first four
                    // bytes; -1 makes checkFormat refuse the others as unknown.
                    format.formatTag = std::memcmp (fmt + 28, guidTail, sizeof (guidTail)) == 0 ? (int) littleEndian32 (fmt + 24) : -1;
                }

                haveFmt = true;
                // The sum is made in 64 bits, because a size near 4 GB plus its padding would wrap
                // in 32.
                skip ((juce::int64) size + pad - wanted);

                // Reached when the data chunk came first in a seekable file; nothing further is
                // needed.
                if (haveData)
                    break;
            }
            else if (id == "ds64" && isRF64)
            {
                juce::uint8 sizes[24] = {};
                const int wanted = (int) juce::jmin ((juce::uint32) sizeof (sizes), size);
                readExactly (in, sizes, wanted);

                // The 64-bit data size lies in bytes 8 to 15, after the 64-bit RIFF size.
                if (wanted >= 16)
                    ds64DataSize = (juce::int64) juce::ByteOrder::littleEndianInt64 (sizes + 8);

                skip ((juce::int64) size + pad - wanted);
            }
            else if (id == "data" && ! haveData)
            {
                // 0 and 0xFFFFFFFF are what writers that cannot seek back leave there: the data runs to the end.
                juce::int64 claimed = size;
                bool toEnd = size == 0 || size == 0xffffffffu;

                // RF64 puts 0xFFFFFFFF in the 32-bit field to point to ds64. Any other size is
                // taken as it stands, and without a usable ds64 size the data still runs to the
                // end.
                if (isRF64 && size == 0xffffffffu && ds64DataSize > 0)
                {
                    claimed = ds64DataSize;
                    toEnd = false;
                }

                layout.dataStart = chunkStart;
                claimedBytes = toEnd ? -1 : claimed;

                if (canSeek)
                {
                    // A file cut short yields what is there: with 1000 bytes claimed and 600 left,
                    // dataBytes is 600 while claimedBytes stays 1000.
                    const auto available = juce::jmax ((juce::int64) 0, fileLength - chunkStart);
                    dataBytes = toEnd ? available : juce::jmin (claimed, available);
                }
                else
                {
                    // The length of a stream can't be looked up, so the claim is all there is to
                    // go by.
                    dataBytes = toEnd ? -1 : claimed;
                }

                haveData = true;

                // Stopping before any skip leaves the input at the first sample, which a stream
                // could not return to.
                if (haveFmt)
                    break;

                if (! canSeek)
                    return refuse (error, name + " is a WAV stream whose fmt chunk comes after its data chunk; a stream cannot go back to the data");

                // Data that takes up the rest of the file leaves no room for a later fmt chunk.
                if (toEnd)
                    return refuse (error, name + " is a WAV file whose data chunk runs to the end of the file with no fmt chunk before it");

                // Uses dataBytes and not the 32-bit size, which is only a placeholder when ds64
                // gave the length.
                skip (dataBytes + (dataBytes & 1));
            }
            else
            {
                skip ((juce::int64) size + pad);
            }

            if (canSeek && in.getPosition() >= fileLength)
                break;
        }

        if (! haveFmt)
            return refuse (error, name + " is a WAV file without a fmt chunk");

        if (! haveData)
            return refuse (error, name + " is a WAV file without a data chunk");

        if (! checkChannelsAndRate (name, format.numChannels, (double) format.sampleRate, error)
            || ! checkFormat (name, format, layout, error))
            return false;

        // Must come after checkFormat, which sets the slot width.
        const auto frameBytes = (juce::int64) layout.frameBytes();
        // Division drops an incomplete last frame: with 4-byte frames, 10 bytes give 2. An unknown
        // length stays -1 rather than being divided, since -1 / 4 would give 0 and look like an
        // empty file.
        layout.frames = dataBytes >= 0 ? dataBytes / frameBytes : -1;
        layout.claimedFrames = claimedBytes >= 0 ? claimedBytes / frameBytes : -1;
        layout.claimedBy = isRF64 && ds64DataSize > 0 ? "its ds64 chunk" : "its data chunk";
        return true;
    }
}
