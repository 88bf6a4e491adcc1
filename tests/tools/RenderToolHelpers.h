#pragma once

// Helpers for the renderer's tests: running the real program with pipes on its three streams, and WAV files
// made byte by byte, the way no well-behaved writer would make them.

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#if ! JUCE_WINDOWS
 #include <csignal>
 #include <fcntl.h>
 #include <poll.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

namespace rendertest
{
    struct Run
    {
        int exitCode = -1;      // -1 when the program did not exit normally
        int signal = 0;         // the signal that ended it, if one did
        bool timedOut = false;
        std::string out, err;   // standard output (bytes) and standard error
    };

   #if ! JUCE_WINDOWS
    /** Starts the renderer with the arguments; its standard streams go to the given descriptors (-1: /dev/null). */
    inline pid_t startRenderer (const juce::StringArray& args, int inFd = -1, int outFd = -1, int errFd = -1)
    {
        std::vector<std::string> words { BRIVOX_RENDER_PATH };
        for (const auto& a : args)
            words.push_back (a.toStdString());

        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back (w.data());
        argv.push_back (nullptr);

        const pid_t pid = ::fork();

        if (pid == 0)
        {
            const int devNull = ::open ("/dev/null", O_RDWR);
            ::dup2 (inFd >= 0 ? inFd : devNull, 0);
            ::dup2 (outFd >= 0 ? outFd : devNull, 1);
            ::dup2 (errFd >= 0 ? errFd : devNull, 2);
            ::execv (argv[0], argv.data());
            ::_exit (127);
        }

        return pid;
    }

    inline void collectStatus (pid_t pid, Run& run)
    {
        int status = 0;
        ::waitpid (pid, &status, 0);

        if (WIFEXITED (status))
            run.exitCode = WEXITSTATUS (status);
        else if (WIFSIGNALED (status))
            run.signal = WTERMSIG (status);
    }

    /** Runs the renderer to its end, feeding input to its standard input through a pipe and collecting both
        output streams. A run that takes longer than timeoutMs is killed and marked. */
    inline Run runRenderer (const juce::StringArray& args, const std::string& input = {}, int timeoutMs = 120000)
    {
        int inPipe[2], outPipe[2], errPipe[2];
        Run run;

        if (::pipe (inPipe) != 0 || ::pipe (outPipe) != 0 || ::pipe (errPipe) != 0)
            return run;

        // The child keeps only its copies on 0, 1 and 2: a write end left open in it would never let its
        // standard input end.
        for (int fd : { inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1] })
            ::fcntl (fd, F_SETFD, FD_CLOEXEC);

        const auto pid = startRenderer (args, inPipe[0], outPipe[1], errPipe[1]);
        ::close (inPipe[0]);
        ::close (outPipe[1]);
        ::close (errPipe[1]);
        ::fcntl (inPipe[1], F_SETFL, O_NONBLOCK);

        // A reader that went away must not end the test program.
        const auto oldPipeHandler = std::signal (SIGPIPE, SIG_IGN);
        size_t written = 0;
        int writeFd = inPipe[1];

        if (input.empty())
        {
            ::close (writeFd);
            writeFd = -1;
        }

        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        bool outOpen = true, errOpen = true;

        while (outOpen || errOpen)
        {
            if (juce::Time::getMillisecondCounter() > deadline)
            {
                ::kill (pid, SIGKILL);
                run.timedOut = true;
                break;
            }

            pollfd fds[3] = { { outOpen ? outPipe[0] : -1, POLLIN, 0 }, { errOpen ? errPipe[0] : -1, POLLIN, 0 },
                              { writeFd, POLLOUT, 0 } };
            ::poll (fds, 3, 100);
            char chunk[65536];

            if (fds[0].revents != 0)
            {
                const auto n = ::read (outPipe[0], chunk, sizeof (chunk));
                if (n > 0) run.out.append (chunk, (size_t) n); else outOpen = false;
            }

            if (fds[1].revents != 0)
            {
                const auto n = ::read (errPipe[0], chunk, sizeof (chunk));
                if (n > 0) run.err.append (chunk, (size_t) n); else errOpen = false;
            }

            if (writeFd >= 0 && fds[2].revents != 0)
            {
                const auto n = ::write (writeFd, input.data() + written, input.size() - written);

                if (n > 0)
                    written += (size_t) n;

                if (n < 0 || written == input.size())
                {
                    ::close (writeFd);
                    writeFd = -1;
                }
            }
        }

        if (writeFd >= 0)
            ::close (writeFd);

        ::close (outPipe[0]);
        ::close (errPipe[0]);
        collectStatus (pid, run);
        std::signal (SIGPIPE, oldPipeHandler);
        return run;
    }

    /** Runs the renderer with one of its standard streams (0, 1 or 2) on a terminal of its own; what it writes
        to that terminal lands in run.err (or run.out for stream 1). */
    inline Run runOnTerminal (const juce::StringArray& args, int stream, int timeoutMs = 120000)
    {
        Run run;
        const int master = ::posix_openpt (O_RDWR | O_NOCTTY);

        if (master < 0 || ::grantpt (master) != 0 || ::unlockpt (master) != 0)
            return run;

        const int terminal = ::open (::ptsname (master), O_RDWR | O_NOCTTY);
        const auto pid = startRenderer (args, stream == 0 ? terminal : -1, stream == 1 ? terminal : -1, stream == 2 ? terminal : -1);
        ::close (terminal);
        ::fcntl (master, F_SETFL, O_NONBLOCK);
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        auto& text = stream == 1 ? run.out : run.err;
        int status = 0;

        for (;;)
        {
            char chunk[4096];
            ssize_t n;

            while ((n = ::read (master, chunk, sizeof (chunk))) > 0)
                text.append (chunk, (size_t) n);

            if (::waitpid (pid, &status, WNOHANG) == pid)
                break;

            if (juce::Time::getMillisecondCounter() > deadline)
            {
                ::kill (pid, SIGKILL);
                run.timedOut = true;
                ::waitpid (pid, &status, 0);
                break;
            }

            juce::Thread::sleep (10);
        }

        char chunk[4096];
        ssize_t n;
        while ((n = ::read (master, chunk, sizeof (chunk))) > 0)
            text.append (chunk, (size_t) n);

        ::close (master);
        run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        run.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
        return run;
    }
   #endif

    inline void put16 (std::string& s, int v) { s += (char) (v & 0xff); s += (char) ((v >> 8) & 0xff); }
    inline void put32 (std::string& s, juce::uint32 v) { for (int i = 0; i < 4; ++i) s += (char) ((v >> (8 * i)) & 0xff); }

    inline std::string chunk (const char* id, const std::string& body, juce::int64 claimedSize = -1)
    {
        std::string s (id, 4);
        put32 (s, claimedSize >= 0 ? (juce::uint32) claimedSize : (juce::uint32) body.size());
        s += body;
        if (body.size() & 1)
            s += '\0';
        return s;
    }

    /** A 16-byte fmt body (format tag, channels, rate, block alignment, bits per sample). */
    inline std::string fmtBody (int tag, int channels, juce::uint32 rate, int blockAlign, int bits)
    {
        std::string s;
        put16 (s, tag);
        put16 (s, channels);
        put32 (s, rate);
        put32 (s, rate * (juce::uint32) blockAlign);
        put16 (s, blockAlign);
        put16 (s, bits);
        return s;
    }

    /** A 40-byte WAVE_FORMAT_EXTENSIBLE body for a sub-format tag (1 PCM, 3 float). */
    inline std::string extensibleBody (int subTag, int channels, juce::uint32 rate, int blockAlign, int bits, int validBits)
    {
        auto s = fmtBody (0xfffe, channels, rate, blockAlign, bits);
        put16 (s, 22);
        put16 (s, validBits);
        put32 (s, channels == 1 ? 4u : 3u);
        put32 (s, (juce::uint32) subTag);
        const unsigned char tail[] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        s.append (reinterpret_cast<const char*> (tail), sizeof (tail));
        return s;
    }

    /** "RIFF" size "WAVE" and the chunks; the size is the true one unless given. */
    inline std::string riff (const std::string& chunks, juce::int64 claimedSize = -1, const char* magic = "RIFF")
    {
        std::string s (magic, 4);
        put32 (s, claimedSize >= 0 ? (juce::uint32) claimedSize : (juce::uint32) (4 + chunks.size()));
        s += "WAVE";
        s += chunks;
        return s;
    }

    inline bool writeBytes (const juce::File& file, const std::string& bytes)
    {
        return file.replaceWithData (bytes.data(), bytes.size());
    }

    inline std::string readBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block.getSize() == 0 ? std::string() : std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    /** The audio of a WAV file we wrote, read with the framework's reader. */
    inline juce::AudioBuffer<float> readAudio (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        auto stream = file.createInputStream();
        std::unique_ptr<juce::AudioFormatReader> reader (stream != nullptr ? wav.createReaderFor (stream.release(), true) : nullptr);
        juce::AudioBuffer<float> audio;

        if (reader != nullptr)
        {
            audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        }

        return audio;
    }

    /** A scratch folder per test. */
    class RenderFolder : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = juce::File::createTempFile ("brivox-render-test");
            folder.createDirectory();
        }

        void TearDown() override { folder.deleteRecursively(); }

        juce::String path (const juce::String& name) const { return folder.getChildFile (name).getFullPathName(); }

        /** Every entry of the folder, hidden ones included. */
        juce::StringArray entries (const juce::File& where) const
        {
            juce::StringArray names;
            for (const auto& entry : juce::RangedDirectoryIterator (where, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
                names.add (entry.getFile().getFileName());
            for (const auto& entry : juce::RangedDirectoryIterator (where, false, ".*", juce::File::findFilesAndDirectories))
                names.addIfNotAlreadyThere (entry.getFile().getFileName());
            names.sort (false);
            return names;
        }

        juce::File folder;
    };
}
