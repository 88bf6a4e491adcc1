/*
 * Opens an audio input by what its first bytes say, not by its file name, and hands out its frames
 * in order. open picks a source (a descriptor that only goes forward, or a seekable file), reads
 * 12 header bytes, and gives the source to a reader for that format or refuses with a specific
 * reason. readNext then advances position through that reader and notes when the input ends, and
 * getWarning compares what was held with what the header claimed. The source belongs to the
 * reader, while sourceFailure keeps a plain pointer to it, so it may be called only while the
 * reader lives.
 */
#include "RenderInput.h"

#include "AiffChunks.h"
#include "FlacInput.h"
#include "PcmStreamReader.h"
#include "WavChunks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if JUCE_WINDOWS
 #include <fcntl.h>
 #include <io.h>
#else
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace brivox
{
    namespace
    {
        /** A system error as the rest of a message reads it: "no space left on device". */
        juce::String systemError (int errorNumber)
        {
            return juce::String (std::strerror (errorNumber)).toLowerCase();
        }

        /** A file descriptor read from start to end: standard input, a pipe, a FIFO, a character device.
            It cannot go back; setPosition only skips forward. */
        class DescriptorInputStream final : public juce::InputStream
        {
        public:
            // Standard input is passed with closeWhenDone false and stays open for the process; a
            // FIFO or device that open has opened itself is closed with the stream.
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

            int read (void* destBuffer, int maxBytesToRead) override
            {
                int total = 0;

                // A pipe hands over whatever is in it at the moment, so the loop goes on until the
                // request is filled. A short count from this method therefore means the end or an
                // error, not a slow writer.
                while (total < maxBytesToRead && ! exhausted)
                {
                   #if JUCE_WINDOWS
                    const auto got = _read (descriptor, static_cast<char*> (destBuffer) + total, (unsigned int) (maxBytesToRead - total));
                   #else
                    const auto got = ::read (descriptor, static_cast<char*> (destBuffer) + total, (size_t) (maxBytesToRead - total));
                   #endif

                    // A signal can interrupt a read before any byte came. That is neither the end
                    // nor a failure, so the same read is tried again.
                    if (got < 0 && errno == EINTR)
                        continue;

                    if (got <= 0)
                    {
                        // Zero is the end and a negative count an error, and both close the stream
                        // to further reads. The cause has to be kept here because errno may change
                        // with the next system call.
                        exhausted = true;
                        failedWith = got < 0 ? errno : 0;
                        break;
                    }

                    total += (int) got;
                }

                // Bytes that came before an error still count, so position agrees with what the
                // caller was given.
                position += total;
                return total;
            }

            bool setPosition (juce::int64 newPosition) override
            {
                if (newPosition < position)
                    return false;

                // Skipping goes through read, which moves position itself. If the stream ends on
                // the way, position stays short of the target and the result is false.
                skipNextBytes (newPosition - position);
                return position == newPosition;
            }

            /** The error that ended the reading, 0 if none did. */
            int getFailure() const noexcept { return failedWith; }

        private:
            int descriptor;
            bool owned;
            juce::int64 position = 0;
            bool exhausted = false;
            int failedWith = 0;
        };

        juce::String fourCharacters (const juce::uint8* bytes)
        {
            // At most four characters, fewer if a zero byte comes first: a file that holds just
            // "RI" gives "RI" from the zeroed header and matches no format.
            return juce::String (reinterpret_cast<const char*> (bytes), 4);
        }

        /** The first bytes of a file, for a refusal: as text when they are printable, in hex otherwise. */
        juce::String leadingBytesText (const juce::uint8* bytes, int count)
        {
            // One byte outside 0x20 to 0x7e turns the whole text to hex, so control characters are
            // not printed to a terminal. The bytes 00 1f read "the bytes 00 1f".
            bool printable = count > 0;

            for (int i = 0; i < count; ++i)
                printable = printable && bytes[i] >= 0x20 && bytes[i] < 0x7f;

            if (printable)
                return "\"" + juce::String (reinterpret_cast<const char*> (bytes), (size_t) count) + "\"";

            juce::StringArray hex;

            for (int i = 0; i < count; ++i)
                hex.add (juce::String::toHexString ((int) bytes[i]).paddedLeft ('0', 2));

            return "the bytes " + hex.joinIntoString (" ");
        }

        /** Why a file that is none of the formats read is refused, as specifically as its first bytes tell. */
        juce::String unknownFormatReason (const juce::String& name, const juce::uint8* header, int headerBytes)
        {
            // Called once no known format has matched, so a RIFF or FORM seen here is of another
            // type. Each test first checks that enough bytes came, since the rest of header is
            // just zeros.
            if (headerBytes >= 4 && fourCharacters (header) == "RIFX")
                return name + " is a big-endian WAV file (RIFX), which is not read; only little-endian WAV (RIFF) is";

            if (headerBytes >= 12 && fourCharacters (header) == "RIFF")
                return name + " is a RIFF file of type " + leadingBytesText (header + 8, 4) + ", not a WAV file (WAVE)";

            if (headerBytes >= 12 && fourCharacters (header) == "FORM")
                return name + " is an IFF file of type " + leadingBytesText (header + 8, 4) + ", not an AIFF file (AIFF or AIFC)";

            // Either an ID3 tag or the eleven set bits that start an MPEG audio frame: with 0xff
            // 0xfb, 0xfb & 0xe0 is 0xe0. A FLAC file behind an ID3 tag has been picked out by open
            // before this.
            if ((headerBytes >= 3 && header[0] == 'I' && header[1] == 'D' && header[2] == '3')
                || (headerBytes >= 2 && header[0] == 0xff && (header[1] & 0xe0) == 0xe0))
                return name + " looks like an MP3 file, which is not read; convert it to WAV or FLAC first";

            return "cannot read " + name + ": it is not a WAV, AIFF, FLAC or Ogg Vorbis file (those begin with RIFF, FORM, fLaC or OggS; it begins with "
                   + leadingBytesText (header, juce::jmin (4, headerBytes)) + ")";
        }

        /** The codec of the first stream of an Ogg file, from its first packet; empty if it cannot be told. */
        juce::String oggCodec (juce::InputStream& in)
        {
            // Room for the largest case: 27 fixed bytes of an Ogg page header, a segment table of
            // up to 255 bytes, and the first 8 bytes of the packet.
            juce::uint8 page[27 + 255 + 8] = {};

            if (! in.setPosition (0) || ! readExactly (in, page, 27))
                return {};

            // This byte is the length of the segment table, and the packet begins right after the
            // table. With 1 segment, 9 more bytes are read and the packet is at page + 28.
            const int segments = page[26];

            if (! readExactly (in, page + 27, segments + 8))
                return {};

            const auto* packet = page + 27 + segments;

            if (std::memcmp (packet, "\x01vorbis", 7) == 0) return "Vorbis";
            if (std::memcmp (packet, "OpusHead", 8) == 0)   return "Opus";
            // The literal is in two pieces because F is a hex digit and would otherwise be taken
            // into the \x7f escape.
            if (std::memcmp (packet, "\x7f" "FLAC", 5) == 0) return "FLAC";
            if (std::memcmp (packet, "Speex   ", 8) == 0)   return "Speex";
            return "an unknown codec";
        }
    }

    RenderInput::~RenderInput() = default;

    std::unique_ptr<RenderInput> RenderInput::open (const juce::String& path, juce::String& error)
    {
        // Sets the error and gives the null result in one expression, so that a refusal below is a
        // single return.
        auto refused = [&error] (const juce::String& message) { error = message; return std::unique_ptr<RenderInput>(); };
        const bool fromStandardInput = path == "-";
        const auto name = fromStandardInput ? juce::String ("standard input") : path;
        std::unique_ptr<juce::InputStream> in;
        std::function<juce::String()> sourceFailure;
        bool canSeek = true;
        juce::File file;

        auto readFromDescriptor = [&] (int descriptor, bool owned)
        {
            // The raw pointer stays good after the move, since only the ownership changes hands
            // and the stream object stays where it is.
            auto descriptorStream = std::make_unique<DescriptorInputStream> (descriptor, owned);
            auto* raw = descriptorStream.get();
            sourceFailure = [raw] { return raw->getFailure() != 0 ? systemError (raw->getFailure()) : juce::String(); };
            in = std::move (descriptorStream);
            canSeek = false;
        };

        if (fromStandardInput)
        {
           #if JUCE_WINDOWS
            // Standard input starts in text mode there, where a 0x1A byte would end the stream and line ends
            // would be changed: a WAV through a pipe would be cut short or altered without a word.
            _setmode (_fileno (stdin), _O_BINARY);

            if (_isatty (0))
           #else
            if (::isatty (0))
           #endif
                return refused ("cannot read - : standard input is a terminal; give it a WAV or AIFF stream through a pipe");

            readFromDescriptor (0, false);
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

            // stat follows symbolic links, so a link to a regular file still takes the seekable
            // path. If stat itself fails, the FileInputStream below reports the reason.
            if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
            {
                const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);

                if (descriptor < 0)
                    return refused ("cannot read " + path + ": " + systemError (errno));

                readFromDescriptor (descriptor, true);
            }
           #endif

            if (in == nullptr)
            {
                auto fileStream = std::make_unique<juce::FileInputStream> (file);

                if (fileStream->failedToOpen())
                    return refused ("cannot read " + path + ": " + fileStream->getStatus().getErrorMessage().toLowerCase());

                auto* raw = fileStream.get();
                sourceFailure = [raw] { return raw->getStatus().failed() ? raw->getStatus().getErrorMessage().toLowerCase() : juce::String(); };
                in = std::move (fileStream);
            }
        }

        juce::uint8 header[12] = {};
        int headerBytes = 0;

        while (headerBytes < 12)
        {
            const int got = in->read (header + headerBytes, 12 - headerBytes);

            if (got <= 0)
                break;

            headerBytes += got;
        }

        // Asked before the test for an empty input, as a source that failed at its first byte
        // would otherwise be called empty.
        if (auto failure = sourceFailure(); failure.isNotEmpty())
            return refused ("cannot read " + name + ": " + failure);

        if (headerBytes == 0)
            return refused (name + " is empty");

        const auto magic = fourCharacters (header);
        // Left empty unless all 12 bytes came, so a file cut inside its header cannot pass as WAV
        // or AIFF.
        const auto type = headerBytes == 12 ? fourCharacters (header + 8) : juce::String();
        const bool isWav = (magic == "RIFF" || magic == "RF64" || magic == "BW64") && type == "WAVE";
        const bool isAiff = magic == "FORM" && (type == "AIFF" || type == "AIFC");

        std::unique_ptr<RenderInput> result (new RenderInput());
        result->stream = ! canSeek;
        result->name = name;

        if (isWav || isAiff)
        {
            PcmLayout layout;

            if (isWav ? ! readWavLayout (*in, canSeek, magic != "RIFF", name, layout, error)
                      : ! readAiffLayout (*in, canSeek, type == "AIFC", name, layout, error))
                return nullptr;

            // The reader takes the source to be at frame 0 and does not seek for its first read,
            // so it has to be put there now. On a pipe this reads forward and fails if the data
            // ends first.
            if (! in->setPosition (layout.dataStart))
                return refused (name + " ends before its first sample (at byte " + juce::String (layout.dataStart) + ")");

            result->reader = std::make_unique<PcmStreamReader> (in.release(), layout, canSeek, isWav ? "WAV file" : "AIFF file");
            // A stream's length stays -1 even when its header claims one, because only reading
            // shows how much is there. The claim is kept apart for getWarning.
            result->length = canSeek ? layout.frames : -1;
            result->claimedFrames = layout.claimedFrames;
            result->claimedBy = layout.claimedBy;
        }
        else if (! canSeek)
        {
            const bool isFlac = magic == "fLaC";
            return refused (name + (isFlac ? juce::String (" is a FLAC stream") : " is neither a WAV nor an AIFF stream (it begins with " + leadingBytesText (header, juce::jmin (4, headerBytes)) + ")")
                            + "; only WAV and AIFF are read from a pipe or standard input");
        }
        else if (magic == "fLaC" || (header[0] == 'I' && header[1] == 'D' && header[2] == '3' && findFlacMarker (*in) >= 0))
        {
            // Only a regular file gets here (a stream was refused above), and it is read through a FileInputStream.
            auto* fileStream = dynamic_cast<juce::FileInputStream*> (in.get());

            if (fileStream == nullptr)
                return refused (name + " is a FLAC file that cannot be read from here; FLAC is read from a regular file");

            // fileStream is the same object as in, so in has to let go of it before the typed
            // pointer takes it over; otherwise it would be deleted twice.
            in.release();
            result->reader = openFlacFile (std::unique_ptr<juce::FileInputStream> (fileStream), name, result->claimedFrames, error);

            if (result->reader == nullptr)
                return nullptr;

            result->length = result->reader->lengthInSamples;
            result->claimedBy = "its STREAMINFO block";
        }
        else if (magic == "OggS")
        {
            const auto codec = oggCodec (*in);

            if (codec != "Vorbis")
                return refused (name + " is an Ogg file whose stream is " + (codec.isEmpty() ? juce::String ("cut short before its first packet") : codec)
                                + ", which is not read; only Ogg Vorbis is");

            // oggCodec has read into the first page, and the decoder needs the file from its
            // beginning.
            in->setPosition (0);
            // The true makes the framework delete the stream if opening fails, so the stream is
            // gone in that case and sourceFailure must not be called on the way out.
            result->reader.reset (juce::OggVorbisAudioFormat().createReaderFor (in.release(), true));

            if (result->reader == nullptr)
                return refused (name + " is an Ogg Vorbis file whose headers cannot be read");

            if (! checkChannelsAndRate (name, (juce::int64) result->reader->numChannels, result->reader->sampleRate, error))
                return nullptr;

            result->length = result->reader->lengthInSamples;
        }
        else
        {
            return refused (unknownFormatReason (name, header, headerBytes));
        }

        result->sourceFailure = std::move (sourceFailure);
        // Taken from the reader rather than from a header, so the values are set in the same way
        // for all formats.
        result->numChannels = (int) result->reader->numChannels;
        result->sampleRate = result->reader->sampleRate;
        return result;
    }

    int RenderInput::readNext (juce::AudioBuffer<float>& buffer, int numFrames)
    {
        // With a known length the request is cut to what is left: 512 frames asked with 10 left
        // reads 10.
        if (length >= 0)
            numFrames = (int) juce::jmin ((juce::int64) numFrames, length - position);

        if (numFrames <= 0)
        {
            ended = true;
            return 0;
        }

        const bool readOk = reader->read (&buffer, 0, numFrames, position, true, numChannels > 1);
        // Asked even when the read succeeded: PcmStreamReader takes a failing source for the end
        // of its data and returns true, so without this a disk error would pass as a short file.
        const auto failure = sourceFailure != nullptr ? sourceFailure() : juce::String();

        if (! readOk || failure.isNotEmpty())
        {
            readError = "cannot read " + name + " after " + juce::String (position) + " frames: "
                      + (failure.isNotEmpty() ? failure : "its " + reader->getFormatName() + " reader stopped");
            return -1;
        }

        int frames = numFrames;

        if (auto* pcm = dynamic_cast<PcmStreamReader*> (reader.get()))
            if (pcm->getEndFrame() >= 0)
                frames = (int) juce::jmax ((juce::int64) 0, juce::jmin ((juce::int64) numFrames, pcm->getEndFrame() - position));

        position += frames;

        if (frames < numFrames)
            ended = true;

        return frames;
    }

    juce::String RenderInput::getWarning() const
    {
        // A known length is final at once, while a stream's is its position once it has ended.
        // Before that the result is empty, so for a stream this must be asked after the last read.
        // A claim of 48000 frames with 30000 held gives the warning.
        const auto held = length >= 0 ? length : (ended ? position : (juce::int64) -1);

        if (claimedFrames < 0 || held < 0 || held >= claimedFrames)
            return {};

        return name + " ends early: " + claimedBy + " claims " + juce::String (claimedFrames) + " frames and the "
               + (stream ? "stream" : "file") + " holds " + juce::String (held) + ", which are rendered";
    }
}
