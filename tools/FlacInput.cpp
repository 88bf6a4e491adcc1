/*
 * Opens a FLAC file in two passes: it first walks the metadata itself, to give precise errors and
 * read STREAMINFO, then rewinds and hands the file to JUCE's decoder. In between sits
 * HiddenLengthStream, which blanks the total sample count in the bytes the decoder reads, while
 * openFlacFile reports the real value through claimedFrames. The source is used directly until it
 * moves into that wrapper, so checks that need it must come before.
 */
#include "FlacInput.h"

#include "PcmStreamReader.h"

namespace brivox
{
    namespace
    {
        juce::String blockTypeName (int type)
        {
            switch (type)
            {
                case 0: return "STREAMINFO";
                case 1: return "PADDING";
                case 2: return "APPLICATION";
                case 3: return "SEEKTABLE";
                case 4: return "VORBIS_COMMENT";
                case 5: return "CUESHEET";
                case 6: return "PICTURE";
                default: return "type " + juce::String (type);
            }
        }

        /** The file as the decoder sees it, with STREAMINFO's total sample count read as 0 ("not known"): the
            decoder then counts the frames it can decode instead of trusting the count. */
        class HiddenLengthStream final : public juce::InputStream
        {
        public:
            // totalFieldStart is an absolute position in the source, so it must include any tag in
            // front of the marker.
            HiddenLengthStream (std::unique_ptr<juce::InputStream> sourceToRead, juce::int64 totalFieldStart)
                : source (std::move (sourceToRead)), fieldStart (totalFieldStart) {}

            // Length and position pass straight through, because masking changes byte values and
            // not their number.
            juce::int64 getTotalLength() override { return source->getTotalLength(); }
            bool isExhausted() override { return source->isExhausted(); }
            juce::int64 getPosition() override { return source->getPosition(); }
            bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }

            int read (void* destBuffer, int maxBytesToRead) override
            {
                // Taken before the read, which moves the position.
                const auto start = source->getPosition();
                const int got = source->read (destBuffer, maxBytesToRead);
                auto* bytes = static_cast<juce::uint8*> (destBuffer);

                // The 36-bit count: the low four bits of its first byte and the four bytes after it.
                for (int i = 0; i < 5; ++i)
                {
                    // Index of this field byte within the buffer; a read may cover just part of
                    // the field. With the field at 21 and 8 bytes read from 16, the indexes are 5
                    // to 9: the first three are cleared now, the other two by the read that
                    // reaches them.
                    const auto at = fieldStart + i - start;

                    // The high four bits of the first byte belong to the bits-per-sample field and
                    // must survive.
                    if (at >= 0 && at < got)
                        bytes[at] &= (juce::uint8) (i == 0 ? 0xf0 : 0x00);
                }

                return got;
            }

        private:
            std::unique_ptr<juce::InputStream> source;
            juce::int64 fieldStart;
        };
    }

    // Moves the read position and does not restore it, so callers must seek before reading on. An
    // input shorter than 10 bytes gives -1.
    juce::int64 findFlacMarker (juce::InputStream& in)
    {
        juce::uint8 header[10] = {};

        if (! in.setPosition (0) || ! readExactly (in, header, 10))
            return -1;

        juce::int64 start = 0;

        if (header[0] == 'I' && header[1] == 'D' && header[2] == '3')
        {
            // ID3v2: a 10-byte header, a size of four 7-bit bytes, and a 10-byte footer when flag 0x10 says so.
            const auto size = ((juce::int64) (header[6] & 0x7f) << 21) | ((header[7] & 0x7f) << 14) | ((header[8] & 0x7f) << 7) | (header[9] & 0x7f);
            // Size bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the marker is expected at 267, or
            // at 277 with a footer.
            start = 10 + size + ((header[5] & 0x10) != 0 ? 10 : 0);

            // Overwrites the first four bytes of header, so the test below serves files with and
            // without a tag.
            if (! in.setPosition (start) || ! readExactly (in, header, 4))
                return -1;
        }

        return header[0] == 'f' && header[1] == 'L' && header[2] == 'a' && header[3] == 'C' ? start : -1;
    }

    std::unique_ptr<juce::AudioFormatReader> openFlacFile (std::unique_ptr<juce::FileInputStream> source, const juce::String& name,
                                                           juce::int64& claimedFrames, juce::String& error)
    {
        auto refused = [&error] (const juce::String& message) { error = message; return std::unique_ptr<juce::AudioFormatReader>(); };
        // Set first, so that every refusal leaves it at -1.
        claimedFrames = -1;

        const auto marker = findFlacMarker (*source);
        const auto fileLength = source->getTotalLength();

        if (marker < 0)
            return refused (name + " is not a FLAC file: it has no fLaC marker");

        // The metadata blocks, STREAMINFO first: each a 4-byte header (last-block flag, type, 24-bit length).
        juce::uint8 info[34] = {};
        auto position = marker + 4;

        for (int blockIndex = 0;; ++blockIndex)
        {
            juce::uint8 header[4];

            // Seeks each time, because the contents of blocks after the first are not read.
            if (! source->setPosition (position) || ! readExactly (*source, header, 4))
                return refused (name + " is a FLAC file that ends inside its metadata, before any audio frame");

            const bool last = (header[0] & 0x80) != 0;
            const int type = header[0] & 0x7f;
            const auto length = (juce::int64) (((juce::uint32) header[1] << 16) | ((juce::uint32) header[2] << 8) | header[3]);

            // A longer first block is accepted, and its first 34 bytes are used.
            if (blockIndex == 0 && (type != 0 || length < 34))
                return refused (name + " is a FLAC file whose first metadata block is not a STREAMINFO block of 34 bytes ("
                                + blockTypeName (type) + ", " + juce::String (length) + " bytes)");

            if (type == 127)
                return refused (name + " is a FLAC file with an invalid metadata block (type 127) at byte " + juce::String (position));

            if (position + 4 + length > fileLength)
                return refused (name + " is a FLAC file whose " + blockTypeName (type) + " block claims " + juce::String (length)
                                + " bytes, past the end of the file (" + juce::String (fileLength - position - 4) + " are left)");

            // The header read left the source at the block's contents, so no seek is needed.
            if (blockIndex == 0 && ! readExactly (*source, info, 34))
                return refused (name + " is a FLAC file that ends inside its STREAMINFO block");

            position += 4 + length;

            if (last)
                break;
        }

        const int maxBlockSize = (info[2] << 8) | info[3];
        // Twenty bits over three bytes: 0A C4 4x gives 40960 + 3136 + 4 = 44100.
        const int sampleRate = (info[10] << 12) | (info[11] << 4) | (info[12] >> 4);
        const int channels = ((info[12] >> 1) & 0x07) + 1;
        // Channels and bits are stored less one, and the five bits of this field straddle two
        // bytes. With info[12] = 0x42 and info[13] = 0xF0 there are 1 + 1 = 2 channels and 15 + 1
        // = 16 bits.
        const int bits = (((info[12] & 0x01) << 4) | (info[13] >> 4)) + 1;
        // Widened before the shift, since the top four of the 36 bits would not fit in an int.
        const auto total = ((juce::int64) (info[13] & 0x0f) << 32) | (juce::int64) juce::ByteOrder::bigEndianInt (info + 14);

        if (! checkChannelsAndRate (name, channels, (double) sampleRate, error))
            return nullptr;

        // Five bits plus one cannot exceed 32, so just the lower bound needs a test.
        if (bits < 4)
            return refused (name + " is a FLAC file whose STREAMINFO block gives " + juce::String (bits) + "-bit samples; 4 to 32 bits are read");

        if (maxBlockSize < 16)
            return refused (name + " is a FLAC file whose STREAMINFO block gives a largest block of " + juce::String (maxBlockSize)
                            + " samples; FLAC blocks hold 16 to 65535");

        // The walk left the source inside the metadata; the decoder has to start from the
        // beginning.
        if (! source->setPosition (0))
            return refused ("cannot read " + name + ": " + source->getStatus().getErrorMessage().toLowerCase());

        // Skips the 4-byte marker, the 4-byte block header and 13 bytes of STREAMINFO, to the byte
        // read as info[13] above: 21 when there is no tag.
        const auto totalFieldStart = marker + 8 + 13;
        // source is null from here on. The reader takes over the wrapper, and the true flag has it
        // deleted if opening fails.
        std::unique_ptr<juce::AudioFormatReader> reader (juce::FlacAudioFormat().createReaderFor (new HiddenLengthStream (std::move (source), totalFieldStart), true));

        if (reader == nullptr)
            return refused (name + " is a FLAC file that the decoder cannot read");

        claimedFrames = total > 0 ? total : -1;
        return reader;
    }
}
