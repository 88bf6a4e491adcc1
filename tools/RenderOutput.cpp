#include "RenderOutput.h"

#include "TemporaryFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#if JUCE_WINDOWS
 #include <fcntl.h>
 #include <io.h>
 #include <sys/stat.h>
#else
 #include <climits>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace brivox
{
    namespace
    {
        bool refuse (juce::String& error, const juce::String& message)
        {
            error = message;
            return false;
        }

        /** A system error as the rest of a message reads it: "no space left on device". */
        juce::String systemError (int errorNumber)
        {
            return juce::String (std::strerror (errorNumber)).toLowerCase();
        }

        /** Writes every byte or says why not (the errno). Short writes are continued: the one after the last
            byte that fitted is the one that reports the full disk. */
        int writeAll (int descriptor, const char* bytes, size_t size)
        {
            while (size > 0)
            {
               #if JUCE_WINDOWS
                const auto written = _write (descriptor, bytes, (unsigned int) juce::jmin (size, (size_t) (1 << 30)));
               #else
                const auto written = ::write (descriptor, bytes, size);
               #endif

                if (written < 0 && errno == EINTR)
                    continue;

                if (written < 0)
                    return errno;

                if (written == 0)
                    return EIO;

                bytes += written;
                size -= (size_t) written;
            }

            return 0;
        }

        void noteFailure (RenderOutput::Status& status, int errorNumber, const char* during)
        {
            if (status.errorNumber == 0 && errorNumber != 0)
            {
                status.errorNumber = errorNumber;
                status.during = during;
            }
        }

        void writeBigEndian (juce::uint8* where, juce::uint32 value)
        {
            for (int i = 0; i < 4; ++i)
                where[i] = (juce::uint8) (value >> (8 * (3 - i)));
        }

        void writeLittleEndian (juce::uint8* where, juce::uint32 value)
        {
            for (int i = 0; i < 4; ++i)
                where[i] = (juce::uint8) (value >> (8 * i));
        }

        std::unique_ptr<juce::AudioFormat> makeFormat (OutputFormat format)
        {
            switch (format)
            {
                case OutputFormat::aiff: return std::make_unique<juce::AiffAudioFormat>();
                case OutputFormat::flac: return std::make_unique<juce::FlacAudioFormat>();
                case OutputFormat::ogg:  return std::make_unique<juce::OggVorbisAudioFormat>();
                case OutputFormat::wav:  break;
            }

            return std::make_unique<juce::WavAudioFormat>();
        }

       #if ! JUCE_WINDOWS
        juce::String fileKind (mode_t mode)
        {
            if (S_ISFIFO (mode)) return "a FIFO";
            if (S_ISCHR (mode))  return "a character device";
            if (S_ISBLK (mode))  return "a block device";
            if (S_ISSOCK (mode)) return "a socket";
            return "not a regular file";
        }

        /** Follows a chain of symbolic links, also to a target that does not exist yet. Returns false for a
            chain that loops or runs through more links than the system follows. */
        bool followLinks (juce::File& file)
        {
            for (int hops = 0; hops < 40; ++hops)
            {
                struct stat info {};

                if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISLNK (info.st_mode))
                    return true;

                char resolved[PATH_MAX];

                if (::realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr)
                {
                    file = juce::File (juce::String::fromUTF8 (resolved));
                    return true;
                }

                if (errno == ELOOP)
                    return false;

                char link[PATH_MAX];
                const auto length = ::readlink (file.getFullPathName().toRawUTF8(), link, sizeof (link) - 1);

                if (length <= 0)
                    return true;

                link[length] = 0;
                file = file.getParentDirectory().getChildFile (juce::String::fromUTF8 (link, (int) length));
            }

            return false;
        }
       #endif

        /** The temporary file as the writer's stream: buffered writes to its descriptor, every one of them
            checked. The first failure is noted in the status, and every write after it fails too. */
        class FileOutput final : public juce::OutputStream
        {
        public:
            FileOutput (int descriptorToWrite, RenderOutput::Status& statusToNote)
                : descriptor (descriptorToWrite), status (statusToNote)
            {
                pending.reserve (bufferSize);
            }

            ~FileOutput() override { flushPending(); }

            void flush() override { flushPending(); }
            juce::int64 getPosition() override { return position; }

            bool setPosition (juce::int64 newPosition) override
            {
                if (! flushPending())
                    return false;

               #if JUCE_WINDOWS
                const bool moved = _lseeki64 (descriptor, newPosition, SEEK_SET) == newPosition;
               #else
                const bool moved = ::lseek (descriptor, (off_t) newPosition, SEEK_SET) == (off_t) newPosition;
               #endif

                if (! moved)
                {
                    noteFailure (status, errno != 0 ? errno : EIO, "seeking in it");
                    return false;
                }

                position = newPosition;
                return true;
            }

            bool write (const void* data, size_t numBytes) override
            {
                if (status.errorNumber != 0)
                    return false;

                if (pending.size() + numBytes > bufferSize && ! flushPending())
                    return false;

                position += (juce::int64) numBytes;

                if (numBytes >= bufferSize)
                {
                    noteFailure (status, writeAll (descriptor, static_cast<const char*> (data), numBytes), "writing it");
                    return status.errorNumber == 0;
                }

                pending.insert (pending.end(), static_cast<const char*> (data), static_cast<const char*> (data) + numBytes);
                return true;
            }

        private:
            static constexpr size_t bufferSize = 1 << 16;

            bool flushPending()
            {
                if (! pending.empty() && status.errorNumber == 0)
                    noteFailure (status, writeAll (descriptor, pending.data(), pending.size()), "writing it");

                pending.clear();
                return status.errorNumber == 0;
            }

            int descriptor;
            RenderOutput::Status& status;
            std::vector<char> pending;
            juce::int64 position = 0;
        };

        /** Standard output as the writer's stream. The framework's writers put their header first and go back
            to fill in the sizes at the end; a stream cannot go back, so the header is held until startData,
            which writes the sizes known then, or the ones that say "to the end of the stream". Once a writer
            has been refused a seek, what it writes (the header again, where it would have gone back to) is
            dropped, so that the stream ends with the last frame. */
        class StreamedOutput final : public juce::OutputStream
        {
        public:
            explicit StreamedOutput (RenderOutput::Status& statusToNote) : status (statusToNote)
            {
               #if JUCE_WINDOWS
                _setmode (1, _O_BINARY);
               #endif
            }

            ~StreamedOutput() override { flushBuffer(); }

            void startData (OutputFormat format, juce::int64 knownFrames, int frameBytes)
            {
                auto* bytes = static_cast<juce::uint8*> (held.getData());
                const auto headerSize = (juce::int64) held.getSize();
                const auto dataBytes = knownFrames >= 0 ? knownFrames * frameBytes : (juce::int64) -1;
                const bool fits = dataBytes >= 0 && headerSize + dataBytes + 1 <= 0xffffffffLL;

                if (format == OutputFormat::wav && headerSize >= 20 && std::memcmp (bytes, "RIFF", 4) == 0)
                {
                    // "RIFF" size "WAVE", then chunks up to the "data" header; 0xFFFFFFFF is "to the end".
                    writeLittleEndian (bytes + 4, fits ? (juce::uint32) (headerSize - 8 + dataBytes + (dataBytes & 1)) : 0xffffffffu);

                    for (juce::int64 chunk = 12; chunk + 8 <= headerSize;)
                    {
                        const auto size = juce::ByteOrder::littleEndianInt (bytes + chunk + 4);

                        if (std::memcmp (bytes + chunk, "data", 4) == 0)
                        {
                            writeLittleEndian (bytes + chunk + 4, fits ? (juce::uint32) dataBytes : 0xffffffffu);
                            break;
                        }

                        chunk += 8 + (juce::int64) size + (size & 1);
                    }
                }
                else if (format == OutputFormat::aiff && headerSize >= 12 && std::memcmp (bytes, "FORM", 4) == 0)
                {
                    // "FORM" size "AIFF", a COMM chunk with the frame count, an SSND chunk; 0 is "to the end", as
                    // converters that write to a pipe leave it.
                    writeBigEndian (bytes + 4, fits ? (juce::uint32) (headerSize - 8 + dataBytes + (dataBytes & 1)) : 0u);

                    for (juce::int64 chunk = 12; chunk + 8 <= headerSize;)
                    {
                        const auto size = juce::ByteOrder::bigEndianInt (bytes + chunk + 4);

                        if (std::memcmp (bytes + chunk, "COMM", 4) == 0 && chunk + 14 <= headerSize)
                            writeBigEndian (bytes + chunk + 10, fits ? (juce::uint32) knownFrames : 0u);

                        if (std::memcmp (bytes + chunk, "SSND", 4) == 0)
                        {
                            writeBigEndian (bytes + chunk + 4, fits ? (juce::uint32) (dataBytes + 8) : 0u);
                            break;
                        }

                        chunk += 8 + (juce::int64) size + (size & 1);
                    }
                }
                else if (format == OutputFormat::flac && headerSize >= 42 && std::memcmp (bytes, "fLaC", 4) == 0)
                {
                    // STREAMINFO's 36-bit sample count, where 0 is "not known".
                    if (knownFrames >= 0 && knownFrames < (1LL << 36))
                    {
                        bytes[8 + 13] = (juce::uint8) ((bytes[8 + 13] & 0xf0) | ((knownFrames >> 32) & 0x0f));
                        writeBigEndian (bytes + 8 + 14, (juce::uint32) knownFrames);
                    }
                }

                headerDone = true;
                buffer.append (held.getData(), held.getSize());
                held.reset();
            }

            void flush() override { flushBuffer(); }
            juce::int64 getPosition() override { return position; }

            bool setPosition (juce::int64 newPosition) override
            {
                if (newPosition == position)
                    return true;

                seekRefused = true;
                return false;
            }

            bool write (const void* data, size_t numBytes) override
            {
                if (status.errorNumber != 0)
                    return false;

                if (seekRefused)
                    return true;

                (headerDone ? buffer : held).append (data, numBytes);
                position += (juce::int64) numBytes;

                if (buffer.getSize() >= 1 << 16)
                    flushBuffer();

                return status.errorNumber == 0;
            }

        private:
            void flushBuffer()
            {
                if (buffer.getSize() > 0 && status.errorNumber == 0)
                    noteFailure (status, writeAll (1, static_cast<const char*> (buffer.getData()), buffer.getSize()), "writing it");

                buffer.reset();
            }

            RenderOutput::Status& status;
            juce::MemoryBlock held, buffer;
            juce::int64 position = 0;
            bool headerDone = false, seekRefused = false;
        };
    }

    RenderOutput::~RenderOutput()
    {
        discardTemporary();
    }

    void RenderOutput::discardTemporary()
    {
        // The writer goes first: it still writes its header into the file as it is destroyed.
        writer.reset();

        if (descriptor >= 0)
        {
           #if JUCE_WINDOWS
            _close (descriptor);
           #else
            ::close (descriptor);
           #endif
            descriptor = -1;
        }

        if (temporarySlot >= 0)
        {
            temporary.deleteFile();
            TemporaryFiles::remove (temporarySlot);
            temporarySlot = -1;
        }
    }

    juce::String RenderOutput::whatIsLeft() const
    {
        if (toStandardOutput)
            return {};

        return targetExisted ? displayPath + " is left as it was" : juce::String ("no file was made");
    }

    juce::String RenderOutput::failureText (const juce::String& fallback) const
    {
        const auto where = toStandardOutput ? juce::String ("standard output") : displayPath;
        const auto left = whatIsLeft();
        const auto reason = status.errorNumber != 0 ? systemError (status.errorNumber) + " while " + status.during : fallback;
        return "cannot write " + where + ": " + reason + (left.isNotEmpty() ? "; " + left : juce::String());
    }

    std::unique_ptr<RenderOutput> RenderOutput::resolve (const juce::String& path, OutputFormat format, juce::String& error)
    {
        auto refused = [&error] (const juce::String& message) { error = message; return std::unique_ptr<RenderOutput>(); };
        std::unique_ptr<RenderOutput> output (new RenderOutput());
        output->displayPath = path;
        output->format = format;

        if (path == "-")
        {
           #if JUCE_WINDOWS
            if (_isatty (1))
           #else
            if (::isatty (1))
           #endif
                return refused ("cannot write - : standard output is a terminal; send it to a pipe or a file");

            output->toStandardOutput = true;
            return output;
        }

        auto target = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        const auto loops = "cannot write " + path + ": it is a symbolic link that loops or runs through too many links, which is not followed";

       #if ! JUCE_WINDOWS
        if (! followLinks (target))
            return refused (loops);

        struct stat info {};

        if (::stat (target.getFullPathName().toRawUTF8(), &info) == 0)
        {
            if (S_ISDIR (info.st_mode))
                return refused ("cannot write " + path + ": it is a folder");

            if (! S_ISREG (info.st_mode))
                return refused ("cannot write " + path + ": it is " + fileKind (info.st_mode) + ", not a regular file (use - for standard output)");

            output->targetExisted = true;
        }
        else if (errno == ELOOP)
        {
            return refused (loops);
        }
       #else
        if (target.isDirectory())
            return refused ("cannot write " + path + ": it is a folder");

        output->targetExisted = target.existsAsFile();
       #endif

        if (! target.getParentDirectory().isDirectory())
            return refused ("cannot write " + path + ": its folder does not exist");

        const auto nameBytes = (int) target.getFileName().getNumBytesAsUTF8();
        const auto maximum = TemporaryFiles::maximumNameBytes (target.getParentDirectory());

        if (nameBytes > maximum)
            return refused ("cannot write " + path + ": its name is " + juce::String (nameBytes) + " bytes long, and its folder holds names of at most "
                            + juce::String (maximum));

        output->target = target;
        return output;
    }

    bool RenderOutput::start (double sampleRate, int numChannels, int bits, int quality, juce::int64 knownFrames, juce::String& error)
    {
        const auto audioFormat = makeFormat (format);
        std::unique_ptr<juce::OutputStream> stream;
        StreamedOutput* streamed = nullptr;

        if (toStandardOutput)
        {
            auto streamToWrite = std::make_unique<StreamedOutput> (status);
            streamed = streamToWrite.get();
            stream = std::move (streamToWrite);
        }
        else
        {
            // A name of its own for this render, created exclusively: another render to the same output, at the
            // same moment, writes a file of its own, and the last to finish is the output.
            for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
            {
                temporary = TemporaryFiles::makeName (target);
                temporarySlot = TemporaryFiles::add (temporary);

               #if JUCE_WINDOWS
                descriptor = _wopen (temporary.getFullPathName().toWideCharPointer(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
               #else
                descriptor = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
               #endif

                if (descriptor >= 0)
                    break;

                const int failure = errno;
                TemporaryFiles::remove (temporarySlot);
                temporarySlot = -1;

                if (failure != EEXIST)
                    return refuse (error, "cannot write " + displayPath + ": cannot make a file in its folder (" + systemError (failure) + ")");
            }

            if (descriptor < 0)
                return refuse (error, "cannot write " + displayPath + ": cannot find a free temporary name in its folder");

            stream = std::make_unique<FileOutput> (descriptor, status);
        }

        // Ogg Vorbis has no bit depth: the framework's writer takes the samples as 32-bit integers.
        const int depth = format == OutputFormat::ogg ? 32 : bits;
        writer.reset (audioFormat->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, depth, {},
                                                    format == OutputFormat::ogg ? quality : 0));

        if (writer == nullptr)
        {
            // The stream is still ours; what it held goes to the file before the file goes.
            stream.reset();
            error = status.errorNumber != 0
                        ? failureText ({})
                        : "cannot write " + (toStandardOutput ? juce::String ("standard output") : displayPath) + ": the "
                              + outputFormatName (format) + " writer does not take " + juce::String (numChannels) + " channel"
                              + (numChannels == 1 ? "" : "s") + " at " + juce::String (sampleRate, 0) + " Hz"
                              + (format == OutputFormat::ogg ? juce::String() : ", " + juce::String (bits) + " bits");
            discardTemporary();
            return false;
        }

        stream.release();   // the writer owns it now

        if (streamed != nullptr)
            streamed->startData (format, knownFrames, numChannels * (bits / 8));

        if (status.errorNumber != 0)
        {
            error = failureText ({});
            discardTemporary();
            return false;
        }

        return true;
    }

    bool RenderOutput::write (const juce::AudioBuffer<float>& buffer, int numFrames, juce::String& error)
    {
        // The Ogg Vorbis writer does not pass on its stream's failures: the status is asked as well.
        if (writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, numFrames) && status.errorNumber == 0)
            return true;

        error = failureText ("the " + outputFormatName (format) + " writer stopped"
                             + (format == OutputFormat::aiff ? juce::String (" (an AIFF file holds at most 4 GB)") : juce::String()));
        return false;
    }

    bool RenderOutput::finish (bool writtenWhole, juce::String& error)
    {
        if (writer == nullptr)
        {
            discardTemporary();
            return false;
        }

        // The writer finishes the file as it goes: its last frames, and the sizes in its header.
        writer.reset();

        if (toStandardOutput)
        {
           #if ! JUCE_WINDOWS
            // Redirected to a file, standard output is flushed to the disk like any other output.
            struct stat info {};

            if (status.errorNumber == 0 && ::fstat (1, &info) == 0 && S_ISREG (info.st_mode) && ::fsync (1) != 0 && errno != EINVAL)
                noteFailure (status, errno, "flushing it to the disk");
           #endif

            if (status.errorNumber != 0)
                return refuse (error, failureText ({}));

            return writtenWhole;
        }

        if (! writtenWhole || status.errorNumber != 0)
        {
            error = status.errorNumber != 0 ? failureText ({}) : juce::String();
            discardTemporary();
            return false;
        }

       #if JUCE_WINDOWS
        if (_commit (descriptor) != 0)
            noteFailure (status, errno, "flushing it to the disk");

        if (_close (descriptor) != 0)
            noteFailure (status, errno, "closing it");
       #else
        // Errors that the disk reports late (a full disk or quota under delayed allocation, a network file
        // system) come with the flush or the close: the rename waits for both.
        if (::fsync (descriptor) != 0 && errno != EINVAL)
            noteFailure (status, errno, "flushing it to the disk");

        if (::close (descriptor) != 0)
            noteFailure (status, errno, "closing it");
       #endif

        descriptor = -1;

        if (status.errorNumber != 0)
        {
            error = failureText ({});
            discardTemporary();
            return false;
        }

       #if ! JUCE_WINDOWS
        // The render replaces the old file's contents, not its permissions.
        struct stat info {};

        if (::stat (target.getFullPathName().toRawUTF8(), &info) == 0)
            ::chmod (temporary.getFullPathName().toRawUTF8(), info.st_mode & 07777);

        // rename() replaces the target in one step: there is no moment without a complete output.
        const bool moved = std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
       #else
        const bool moved = temporary.moveFileTo (target);
       #endif

        if (! moved)
        {
            noteFailure (status, errno != 0 ? errno : EIO, "moving the finished file into place");
            error = failureText ({});
            discardTemporary();
            return false;
        }

        TemporaryFiles::remove (temporarySlot);
        temporarySlot = -1;
        return true;
    }
}
