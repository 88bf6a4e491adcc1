/*
 * Writes a WAV render either to a temporary file that takes the target's name once complete, or to
 * standard output, which cannot be rewound. The order is resolve, then startWriter, then finish
 * with the same writer; the object must outlive that writer, because the streamed path reports
 * failures through a flag the object holds. Temporary paths are also kept in a process-wide
 * registry that a signal handler can read, so an interrupted process can remove its partial files.
 * Dropping the object before a successful finish removes its registered temporary.
 */
#include "RenderOutput.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#if JUCE_WINDOWS
 #include <fcntl.h>
 #include <io.h>
#else
 #include <climits>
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

    /** The temporary files being written, in storage a signal handler may read: fixed arrays, no allocation. */
    struct TemporaryRegistry
    {
        // When all slots are taken, or a path is too long, add returns -1 and the render goes on
        // without clean-up on a signal.
        static constexpr int maxFiles = 256;
        static constexpr int maxPath = 4096;

        std::array<std::array<char, maxPath>, maxFiles> paths {};
        // A true flag publishes the path in the same slot; the handler reads a path only after
        // seeing its flag.
        std::array<std::atomic<bool>, maxFiles> used {};
        std::mutex lock;   // between renders of one process; never taken by the signal handler

        int add (const juce::File& file)
        {
            const auto path = file.getFullPathName();
            const auto* utf8 = path.toRawUTF8();

            // The terminator needs a byte too, so the longest path accepted is 4095 bytes of
            // UTF-8.
            if (std::strlen (utf8) >= (size_t) maxPath)
                return -1;

            const std::lock_guard<std::mutex> guard (lock);

            for (int slot = 0; slot < maxFiles; ++slot)
            {
                if (! used[(size_t) slot].load())
                {
                    // The path is copied before the flag is set. In the other order, a signal
                    // arriving in between could unlink a half-copied name.
                    std::strcpy (paths[(size_t) slot].data(), utf8);
                    used[(size_t) slot].store (true);
                    return slot;
                }
            }

            return -1;
        }

        void remove (int slot)
        {
            // Accepts the -1 of a failed add. The path bytes stay behind, and the next add to use
            // the slot overwrites them.
            if (slot >= 0)
                used[(size_t) slot].store (false);
        }

        /** Async-signal-safe. */
        void unlinkAll() noexcept
        {
            for (int slot = 0; slot < maxFiles; ++slot)
                if (used[(size_t) slot].load())
                   #if JUCE_WINDOWS
                    _unlink (paths[(size_t) slot].data());
                   #else
                    ::unlink (paths[(size_t) slot].data());
                   #endif
        }
    };

    TemporaryRegistry& temporaries()
    {
        static TemporaryRegistry registry;
        return registry;
    }

    extern "C" void removeTemporariesAndDie (int signalNumber)
    {
        temporaries().unlinkAll();

        // The handler was installed to run once: the default action now ends the process with the signal's
        // usual status (128 + its number in a shell).
       #if JUCE_WINDOWS
        std::signal (signalNumber, SIG_DFL);
       #endif
        // On POSIX a signal is normally blocked while its handler runs, so the one raised here
        // takes effect as the handler returns.
        std::raise (signalNumber);
    }

    // One call may take only part of the bytes: if 4096 of 65536 are accepted, the loop carries on
    // with the remaining 61440. An interrupted call is retried, while a result of zero counts as
    // failure so that the loop cannot spin for ever.
    bool writeAll (int descriptor, const char* bytes, size_t size)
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

            if (written <= 0)
                return false;

            bytes += written;
            size -= (size_t) written;
        }

        return true;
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

    /** Follows a chain of symbolic links, also to a target that does not exist yet. */
    juce::File followLinks (juce::File file)
    {
        // The bound ends a circle of links, such as a to b and back to a, which would otherwise be
        // followed endlessly.
        for (int hops = 0; hops < 40; ++hops)
        {
            struct stat info {};

            // lstat examines the link itself, where stat would examine what it points to. A path
            // that does not exist, or is no link, is the end of the chain.
            if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISLNK (info.st_mode))
                return file;

            char resolved[PATH_MAX];

            // Resolves the whole chain at once, but succeeds only if the final target exists.
            // Otherwise the code below follows a single link and tries again.
            if (::realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr)
                return juce::File (juce::String::fromUTF8 (resolved));

            char link[PATH_MAX];
            // readlink adds no terminator, so one byte is kept free for it.
            const auto length = ::readlink (file.getFullPathName().toRawUTF8(), link, sizeof (link) - 1);

            if (length <= 0)
                return file;

            link[length] = 0;
            // A relative link counts from the folder that holds it: /a/out.wav pointing to
            // ../b/x.wav becomes /b/x.wav. An absolute link replaces the path.
            file = file.getParentDirectory().getChildFile (juce::String::fromUTF8 (link, (int) length));
        }

        return file;
    }
   #endif
}

/** Standard output as the writer's stream. The framework's writer puts its header first and would go back
    to fill in the sizes at the end; a stream cannot go back, so the header is held until startData, which
    writes the sizes that are known then (0xFFFFFFFF for those that are not). */
class RenderOutput::StreamedOutput final : public juce::OutputStream
{
public:
    // The flag belongs to the RenderOutput, so the result can still be read after the writer has
    // destroyed this stream.
    explicit StreamedOutput (bool& failedFlag) : failed (failedFlag)
    {
       #if JUCE_WINDOWS
        // In text mode Windows would put a carriage return before each byte of value 10 and
        // corrupt the samples.
        _setmode (1, _O_BINARY);
       #endif
    }

    ~StreamedOutput() override { flushBuffer(); }

    // Must be called once the writer has produced its header and before any samples, since
    // everything held by then is treated as header.
    void startData (juce::int64 knownDataBytes)
    {
        // The framework's header: "RIFF" size "WAVE", then chunks up to the "data" header, which ends it.
        auto* bytes = static_cast<juce::uint8*> (held.getData());
        const auto headerSize = (juce::int64) held.getSize();
        // The RIFF size leaves out its own first 8 bytes and includes the pad byte after
        // odd-length data. With a 44-byte header, 1000 data bytes give 1036 and 1001 give 1038. A
        // negative length, or a total beyond 32 bits, marks both sizes as unknown.
        const bool fits = knownDataBytes >= 0 && headerSize - 8 + knownDataBytes + (knownDataBytes & 1) <= 0xffffffffLL;
        const auto riffSize = fits ? (juce::uint32) (headerSize - 8 + knownDataBytes + (knownDataBytes & 1)) : 0xffffffffu;
        const auto dataSize = fits ? (juce::uint32) knownDataBytes : 0xffffffffu;

        // 20 bytes are the 12 of the RIFF opening plus one 8-byte chunk header. Anything else
        // passes through unpatched.
        if (headerSize >= 20 && std::memcmp (bytes, "RIFF", 4) == 0)
        {
            writeLittleEndian (bytes + 4, riffSize);

            for (juce::int64 chunk = 12; chunk + 8 <= headerSize;)
            {
                const auto size = juce::ByteOrder::littleEndianInt (bytes + chunk + 4);

                if (std::memcmp (bytes + chunk, "data", 4) == 0)
                {
                    writeLittleEndian (bytes + chunk + 4, dataSize);
                    break;
                }

                // Chunks are padded to even length: one of size 16 at offset 12 puts the next at
                // 36.
                chunk += 8 + (juce::int64) size + (size & 1);
            }
        }

        headerDone = true;
        buffer.append (held.getData(), held.getSize());
        held.reset();
    }

    void flush() override { flushBuffer(); }
    juce::int64 getPosition() override { return position; }
    // Succeeds only for the current position, so a writer that tries to go back is told it cannot.
    bool setPosition (juce::int64 newPosition) override { return newPosition == position; }

    bool write (const void* data, size_t numBytes) override
    {
        if (failed)
            return false;

        (headerDone ? buffer : held).append (data, numBytes);
        // Counts held and buffered bytes alike, so the writer sees a position that grows steadily
        // from zero.
        position += (juce::int64) numBytes;

        if (buffer.getSize() >= 1 << 16)
            flushBuffer();

        return ! failed;
    }

private:
    static void writeLittleEndian (juce::uint8* where, juce::uint32 value)
    {
        for (int i = 0; i < 4; ++i)
            where[i] = (juce::uint8) (value >> (8 * i));
    }

    // The buffer is emptied even after a failure, so a broken pipe neither causes retries nor lets
    // memory grow.
    void flushBuffer()
    {
        if (buffer.getSize() > 0 && ! failed)
            failed = ! writeAll (1, static_cast<const char*> (buffer.getData()), buffer.getSize());

        buffer.reset();
    }

    bool& failed;
    juce::MemoryBlock held, buffer;
    juce::int64 position = 0;
    bool headerDone = false;
};

RenderOutput::~RenderOutput()
{
    // The slot is still set if the render was abandoned or finish failed. The file is deleted
    // before the slot is freed, so a signal in between finds the name still registered.
    if (temporarySlot >= 0)
    {
        temporary.deleteFile();
        temporaries().remove (temporarySlot);
    }
}

std::unique_ptr<RenderOutput> RenderOutput::resolve (const juce::String& path, juce::String& error)
{
    auto refused = [&error] (const juce::String& message) { error = message; return std::unique_ptr<RenderOutput>(); };
    std::unique_ptr<RenderOutput> output (new RenderOutput());
    output->displayPath = path;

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

   #if ! JUCE_WINDOWS
    // Working on the link's final target keeps the link itself from being replaced by the rename,
    // and puts the temporary in the target's own folder.
    target = followLinks (target);
    struct stat info {};

    if (::stat (target.getFullPathName().toRawUTF8(), &info) == 0)
    {
        if (S_ISDIR (info.st_mode))
            return refused ("cannot write " + path + ": it is a folder");

        if (! S_ISREG (info.st_mode))
            return refused ("cannot write " + path + ": it is " + fileKind (info.st_mode) + ", not a regular file (use - for standard output)");
    }
   #else
    if (target.isDirectory())
        return refused ("cannot write " + path + ": it is a folder");
   #endif

    if (! target.getParentDirectory().isDirectory())
        return refused ("cannot write " + path + ": its folder does not exist");

    output->target = target;
    return output;
}

std::unique_ptr<juce::AudioFormatWriter> RenderOutput::startWriter (double sampleRate, int numChannels, int bits,
                                                                    juce::int64 knownFrames, juce::String& error)
{
    auto refused = [&error] (const juce::String& message) { error = message; return std::unique_ptr<juce::AudioFormatWriter>(); };
    juce::WavAudioFormat wav;

    if (toStandardOutput)
    {
        auto streamed = std::make_unique<StreamedOutput> (streamFailed);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (streamed.get(), sampleRate, (unsigned int) numChannels, bits, {}, 0));

        if (writer == nullptr)
            return refused ("cannot write standard output: the WAV writer refused the format");

        stream = streamed.release();   // the writer owns it now
        // For 48000 frames of 2 channels at 24 bits this is 48000 * 2 * 3 = 288000 bytes.
        stream->startData (knownFrames >= 0 ? knownFrames * numChannels * (bits / 8) : -1);
        return writer;
    }

    // Rendered beside the output under another name, and renamed only when complete.
    temporary = target.getSiblingFile ("." + target.getFileName() + ".partial").getNonexistentSibling (false);
    // Registered before the file is created, so that a signal just after creation still finds it.
    temporarySlot = temporaries().add (temporary);

    auto fileStream = temporary.createOutputStream();

    if (fileStream == nullptr)
        return refused ("cannot write " + displayPath + ": permission denied or disk full");

    // The framework's WAV writer stores 32 bits as floating point.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (fileStream.get(), sampleRate, (unsigned int) numChannels, bits, {}, 0));

    if (writer == nullptr)
        return refused ("cannot write " + displayPath + ": the WAV writer refused the format");

    fileStream.release();   // the writer owns it now
    return writer;
}

bool RenderOutput::finish (std::unique_ptr<juce::AudioFormatWriter> writer, bool writtenWhole, juce::String& error)
{
    if (toStandardOutput)
    {
        // A stream's writer must not go back for its header: it is destroyed without a flush.
        writer.reset();
        stream = nullptr;

        // Read only after the writer is gone, because destroying the stream sends the last
        // buffered bytes and may be what fails.
        if (streamFailed)
            return refuse (error, "cannot write standard output: the reader went away or the disk is full");

        return writtenWhole;
    }

    bool ok = writtenWhole && writer != nullptr && writer->flush();
    // Closes the file before it is deleted or moved, on the failure path as well.
    writer.reset();

    if (! ok)
    {
        temporary.deleteFile();
        return false;
    }

   #if ! JUCE_WINDOWS
    // The render replaces the old file's contents, not its permissions.
    struct stat info {};

    // The mask drops the file-type bits and keeps the permissions: 0100640 becomes 0640. A target
    // that does not exist yet leaves the temporary's own permissions in place.
    if (::stat (target.getFullPathName().toRawUTF8(), &info) == 0)
        ::chmod (temporary.getFullPathName().toRawUTF8(), info.st_mode & 07777);

    // rename() replaces the target in one step: there is no moment without a complete output.
    ok = std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
   #else
    ok = temporary.moveFileTo (target);
   #endif

    if (! ok)
    {
        temporary.deleteFile();
        return refuse (error, "cannot write " + displayPath + ": the finished file could not be moved into place");
    }

    // Freed only after the move. A signal before this line at worst unlinks a name that no longer
    // exists.
    temporaries().remove (temporarySlot);
    temporarySlot = -1;
    return true;
}

void RenderOutput::removeTemporariesOnSignals()
{
    temporaries();   // made now, not inside a handler

   #if JUCE_WINDOWS
    for (int signalNumber : { SIGINT, SIGTERM })
        std::signal (signalNumber, removeTemporariesAndDie);
   #else
    for (int signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        struct sigaction action {};
        action.sa_handler = removeTemporariesAndDie;
        // Restores the default action as the handler is entered, so the signal it raises ends the
        // process instead of calling it again.
        action.sa_flags = (int) SA_RESETHAND;
        sigemptyset (&action.sa_mask);
        ::sigaction (signalNumber, &action, nullptr);
    }
   #endif
}
