/*
 * Walks the chunks of an AIFF or AIFF-C input until it has met both COMM and SSND, and fills a
 * PcmLayout with where the samples start, how they are stored and how many frames there are. A
 * seekable file may hold the two in either order; a stream must have COMM first. COMM passes
 * through extendedToDouble and checkSamples, SSND gives the byte range, and the frame counts wait
 * until after the loop because they need both. A count of -1 means unknown.
 */
#include "AiffChunks.h"

#include <cmath>

namespace brivox
{
    namespace
    {
        juce::uint32 bigEndian32 (const juce::uint8* bytes) noexcept { return juce::ByteOrder::bigEndianInt (bytes); }
        int bigEndian16 (const juce::uint8* bytes) noexcept { return (int) (juce::int16) juce::ByteOrder::bigEndianShort (bytes); }

        /** The COMM chunk's sample rate: an 80-bit IEEE extended number (sign and 15-bit exponent, then a 64-bit
            mantissa whose integer bit is stored). */
        double extendedToDouble (const juce::uint8* bytes) noexcept
        {
            const int exponent = ((bytes[0] & 0x7f) << 8) | bytes[1];
            const auto mantissa = (juce::uint64) juce::ByteOrder::bigEndianInt64 (bytes + 2);

            // This exponent marks both infinity and NaN; both come back as NaN, so the caller's
            // rate check has one case to deal with.
            if (exponent == 0x7fff)
                return std::nan ("");

            // 16383 is the exponent's bias and 63 the number of fraction bits below the stored
            // integer bit. For 44100 Hz the exponent is 16398 and the mantissa 44100 * 2^48, so
            // the scale is 2^(15 - 63) = 2^-48 and the result 44100.
            const double magnitude = std::ldexp ((double) mantissa, exponent - 16383 - 63);
            return (bytes[0] & 0x80) != 0 ? -magnitude : magnitude;
        }

        /** A four-character code as the user should see it, its unprintable bytes escaped. */
        juce::String codeText (const juce::uint8* code)
        {
            juce::String text;

            // A space counts as printable, so "raw " and "GSM " keep their four characters and
            // still match below. A zero byte becomes \x00, which makes the text longer than any
            // code it is compared with.
            for (int i = 0; i < 4; ++i)
                text << (code[i] >= 0x20 && code[i] < 0x7f ? juce::String::charToString ((juce::juce_wchar) code[i])
                                                           : "\\x" + juce::String::toHexString ((int) code[i]).paddedLeft ('0', 2));

            return text;
        }

        juce::String compressionName (const juce::String& code)
        {
            if (code.equalsIgnoreCase ("ulaw")) return "mu-law";
            if (code.equalsIgnoreCase ("alaw")) return "A-law";
            if (code == "ima4") return "IMA ADPCM";
            if (code == "MAC3" || code == "MAC6") return "MACE";
            if (code == "Qclp") return "QUALCOMM PureVoice";
            if (code == "QDMC" || code == "QDM2") return "QDesign";
            if (code == "GSM ") return "GSM";
            // Empty means unknown, and checkSamples then leaves out the bracketed name.
            return {};
        }

        /** How the COMM chunk says the samples are stored. */
        bool checkSamples (const juce::String& name, int bits, const juce::String& compression, PcmLayout& layout, juce::String& error)
        {
            layout.bitsPerSample = bits;
            layout.bigEndian = true;

            // The code itself fixes the width of floating-point samples, so COMM's bit count is
            // ignored here and skips the range check below.
            if (compression == "fl32" || compression == "FL32")
            {
                layout.slotBytes = 4;
                layout.bitsPerSample = 32;
                layout.isFloat = true;
                return true;
            }

            if (compression == "fl64" || compression == "FL64")
            {
                layout.slotBytes = 8;
                layout.bitsPerSample = 64;
                layout.isFloat = true;
                return true;
            }

            // These codes also override COMM's bit count; NONE, twos and sowt keep it.
            if (compression == "in24" || compression == "42ni")
                bits = 24;
            else if (compression == "in32" || compression == "23ni")
                bits = 32;
            else if (compression == "raw ")
                bits = 8;
            else if (compression != "NONE" && compression != "twos" && compression != "sowt")
            {
                const auto known = compressionName (compression);
                return refuse (error, name + " is an AIFF-C file compressed as '" + compression + "'"
                                      + (known.isNotEmpty() ? " (" + known + ")" : juce::String())
                                      + ", which is not read; only uncompressed AIFF-C (NONE, sowt, fl32, fl64, in24, in32, raw) is");
            }

            if (bits < 1 || bits > 32)
                return refuse (error, name + " is an AIFF file whose COMM chunk gives " + juce::String (bits)
                                      + "-bit samples; 1 to 32 bits are read");

            layout.bitsPerSample = bits;
            // Rounds up to whole bytes: 12-bit samples take (12 + 7) / 8 = 2 bytes and 20-bit
            // samples take 3.
            layout.slotBytes = (bits + 7) / 8;
            // sowt, 42ni and 23ni are twos, in24 and in32 spelled backwards, and mean the same
            // samples with the low byte first.
            layout.bigEndian = compression != "sowt" && compression != "42ni" && compression != "23ni";
            layout.offsetBinary = compression == "raw ";
            return true;
        }
    }

    bool readAiffLayout (juce::InputStream& in, bool canSeek, bool isAifc, const juce::String& name,
                         PcmLayout& layout, juce::String& error)
    {
        // The -1 for a stream is a placeholder; each use of fileLength is guarded by canSeek.
        const auto fileLength = canSeek ? in.getTotalLength() : (juce::int64) -1;
        const juce::String kind (isAifc ? "an AIFF-C file" : "an AIFF file");
        bool haveComm = false, haveSound = false, soundToEnd = false;
        juce::int64 commFrames = -1, soundBytes = -1, claimedSoundBytes = -1;

        auto skip = [&] (juce::int64 bytes) { skipBytes (in, canSeek, bytes); };

        for (;;)
        {
            juce::uint8 header[8];

            // Running out of input here is not yet an error: the checks after the loop decide
            // whether the chunks met so far are enough.
            if (! readExactly (in, header, 8))
                break;

            const juce::String id (reinterpret_cast<const char*> (header), 4);
            const juce::uint32 size = bigEndian32 (header + 4);
            // Chunks start on even offsets, and the size leaves out the padding byte: a chunk of
            // size 5 takes up 6 bytes.
            const juce::int64 pad = size & 1;
            const auto chunkStart = in.getPosition();

            // A second COMM or SSND fails its flag test and is skipped like an unknown chunk, so
            // the first of each counts.
            if (id == "COMM" && ! haveComm)
            {
                // Channels (2 bytes), frames (4), bits (2) and rate (10) make 18; AIFF-C adds a
                // four-byte compression code.
                const juce::uint32 needed = isAifc ? 22 : 18;

                if (size < needed)
                    return refuse (error, name + " is " + kind + " whose COMM chunk is too short (" + juce::String (size)
                                          + " bytes; " + juce::String (needed) + " are needed)");

                juce::uint8 comm[22] = {};
                const int wanted = (int) needed;

                if (! readExactly (in, comm, wanted))
                    return refuse (error, name + " is " + kind + " that ends inside its COMM chunk");

                const int channels = bigEndian16 (comm);
                const auto frames = bigEndian32 (comm + 2);
                const int bits = bigEndian16 (comm + 6);
                const double rate = extendedToDouble (comm + 8);
                // Plain AIFF has no code, so it takes the path of uncompressed AIFF-C.
                const juce::String compression = isAifc ? codeText (comm + 18) : juce::String ("NONE");

                if (! checkChannelsAndRate (name, channels, rate, error) || ! checkSamples (name, bits, compression, layout, error))
                    return false;

                layout.numChannels = channels;
                layout.sampleRate = rate;

                // 0 and 0xFFFFFFFF are what writers that cannot seek back leave in the count: it says nothing.
                commFrames = frames == 0 || frames == 0xffffffffu ? -1 : (juce::int64) frames;
                haveComm = true;
                // Moves past the rest of the chunk, such as AIFF-C's compression name, so that the
                // next read starts on a chunk header.
                skip ((juce::int64) size + pad - wanted);

                // True just for a seekable file with SSND first, since a stream in that order has
                // been refused by then.
                if (haveSound)
                    break;
            }
            else if (id == "SSND" && ! haveSound)
            {
                soundToEnd = size == 0 || size == 0xffffffffu;

                if (! soundToEnd && size < 8)
                    return refuse (error, name + " is " + kind + " whose SSND chunk is too short (" + juce::String (size) + " bytes; 8 are needed)");

                juce::uint8 offsets[8];

                if (! readExactly (in, offsets, 8))
                    return refuse (error, name + " is " + kind + " that ends inside the header of its SSND chunk");

                // The first four bytes give the offset to the samples; the other four, the block
                // size, are not used.
                const auto offset = (juce::int64) bigEndian32 (offsets);

                // The size is widened and already known to be at least 8, so the subtraction
                // cannot wrap. An offset equal to size - 8 passes and leaves zero sound bytes.
                if (! soundToEnd && offset > (juce::int64) size - 8)
                    return refuse (error, name + " is " + kind + " whose SSND chunk puts its samples at offset " + juce::String (offset)
                                          + ", past the chunk's end (" + juce::String (size) + " bytes)");

                // Counted from the start of the input. With an 18-byte COMM directly after the
                // FORM header and SSND next, chunkStart is 12 + 26 + 8 = 46, and an offset of 0
                // puts the samples at 54.
                layout.dataStart = chunkStart + 8 + offset;
                claimedSoundBytes = soundToEnd ? -1 : (juce::int64) size - 8 - offset;

                if (canSeek)
                {
                    // The offset may point beyond the end of a truncated file; the clamp turns
                    // that into zero bytes, since a negative number would read as unknown further
                    // down.
                    const auto available = juce::jmax ((juce::int64) 0, fileLength - layout.dataStart);
                    soundBytes = soundToEnd ? available : juce::jmin (claimedSoundBytes, available);
                }
                else
                {
                    soundBytes = claimedSoundBytes;
                }

                haveSound = true;

                // The input now stands just after the 8 bytes read above, not at dataStart: a
                // non-zero offset has not been skipped.
                if (haveComm)
                    break;

                if (! canSeek)
                    return refuse (error, name + " is an AIFF stream whose COMM chunk comes after its SSND chunk; a stream cannot go back to the samples");

                // Without a real size there is no way to tell where a following COMM chunk would
                // begin.
                if (soundToEnd)
                    return refuse (error, name + " is " + kind + " whose SSND chunk runs to the end of the file with no COMM chunk before it");

                // Measured from chunkStart, because eight bytes of the chunk have already been
                // read.
                in.setPosition (chunkStart + (juce::int64) size + pad);
            }
            else
            {
                skip ((juce::int64) size + pad);
            }

            if (canSeek && in.getPosition() >= fileLength)
                break;
        }

        if (! haveComm)
            return refuse (error, name + " is " + kind + " without a COMM chunk, which gives its channels, sample size and sample rate");

        if (! haveSound)
            return refuse (error, name + " is " + kind + " without an SSND chunk, so it holds no samples");

        // The frame size depends on COMM's channels and slot width, which may have arrived after
        // SSND. The divisions below drop a partial last frame: 1003 bytes of 4-byte frames give
        // 250.
        const auto frameBytes = (juce::int64) layout.frameBytes();
        const auto soundFrames = soundBytes >= 0 ? soundBytes / frameBytes : (juce::int64) -1;
        const auto claimedSoundFrames = claimedSoundBytes >= 0 ? claimedSoundBytes / frameBytes : (juce::int64) -1;

        // The frames read are the fewest that anything says there are; in a file, the bytes there say too.
        auto fewer = [] (juce::int64 a, juce::int64 b) { return a < 0 ? b : (b < 0 ? a : juce::jmin (a, b)); };
        // If COMM counts 1000 frames and the file holds 600, frames is 600 and claimedFrames 1000,
        // which shows the early end. If neither is known, as in an open-ended stream, frames stays
        // -1.
        layout.frames = fewer (commFrames, soundFrames);

        // The COMM chunk's count is the file's length; without one, the SSND chunk's size is. A file that holds
        // fewer frames than that has ended early. An SSND chunk larger than the count is only padded.
        layout.claimedFrames = commFrames >= 0 ? commFrames : claimedSoundFrames;
        // Names the source of claimedFrames for messages; it carries no meaning when that count is
        // -1.
        layout.claimedBy = commFrames >= 0 ? "its COMM chunk" : "its SSND chunk";
        return true;
    }
}
