#pragma once

// Helpers for the renderer's tests: running the real program with pipes on its three streams, and WAV files
// made byte by byte, the way no well-behaved writer would make them.

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#if ! JUCE_WINDOWS
 #include <csignal>
 #include <fcntl.h>
 #include <poll.h>
 #include <sys/resource.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

namespace rendertest
{
    /** The input files' test signal as 16-bit values (channel 0 or 1, sample i). The low four bits are clear, so
        that the same values fit 12 bits. */
    inline int testValue (int channel, int i)
    {
        return (int) std::lround (12000.0 * std::sin (0.01 * i * (channel + 1))) & ~0xf;
    }

    struct Run
    {
        int exitCode = -1;      // -1 when the program did not exit normally
        int signal = 0;         // the signal that ended it, if one did
        bool timedOut = false;
        std::string out, err;   // standard output (bytes) and standard error
    };

   #if ! JUCE_WINDOWS
    /** What the renderer's process is given besides its arguments: a limit on the size of the files it writes
        (RLIMIT_FSIZE, which stands in for a full disk without root), and the dispositions its signals start
        with (signals left as they are in the test program otherwise). */
    struct ChildSetup
    {
        rlim_t fileSizeLimit = RLIM_INFINITY;
        std::vector<int> defaultSignals;   // set to SIG_DFL, and unblocked
        std::vector<int> ignoredSignals;   // set to SIG_IGN, as nohup or a shell's background job would
        int startGate = -1;                // when set, a descriptor to read one byte from before the program starts
    };

    /** Every signal that ends a process and can be caught, as the renderer's handler covers them. */
    inline std::vector<int> endingSignals()
    {
        return { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ, SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF,
                 SIGIO, SIGRTMIN, SIGRTMAX };
    }

    /** The renderer's environment: the test program's, and the suppressions of the framework's own faults that
        the renderer reaches, for a sanitizer build's renderer (which has no sanitizer defaults of its own), so
        that its standard error holds only what it says itself. A UBSAN_OPTIONS of the caller's is kept. */
    inline std::vector<std::string> rendererEnvironment()
    {
        std::vector<std::string> environment;
        bool haveOptions = false;

        for (char** variable = environ; *variable != nullptr; ++variable)
        {
            environment.emplace_back (*variable);
            haveOptions = haveOptions || environment.back().rfind ("UBSAN_OPTIONS=", 0) == 0;
        }

       #ifdef BRIVOX_UBSAN_SUPPRESSIONS
        if (! haveOptions)
        {
            environment.push_back ("UBSAN_OPTIONS=print_stacktrace=1:suppressions=" + std::string (BRIVOX_UBSAN_SUPPRESSIONS));
        }
       #endif

        return environment;
    }

    /** Starts the renderer with the arguments; its standard streams go to the given descriptors (-1: /dev/null). */
    inline pid_t startRenderer (const juce::StringArray& args, int inFd = -1, int outFd = -1, int errFd = -1,
                                const ChildSetup& setup = {})
    {
        std::vector<std::string> words { BRIVOX_RENDER_PATH };
        for (const auto& a : args)
            words.push_back (a.toStdString());

        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back (w.data());
        argv.push_back (nullptr);

        // Made before the fork: the child of a program with threads may only call what is async-signal-safe.
        auto environment = rendererEnvironment();
        std::vector<char*> envp;
        for (auto& variable : environment)
            envp.push_back (variable.data());
        envp.push_back (nullptr);

        const pid_t pid = ::fork();

        if (pid == 0)
        {
            const int devNull = ::open ("/dev/null", O_RDWR);
            ::dup2 (inFd >= 0 ? inFd : devNull, 0);
            ::dup2 (outFd >= 0 ? outFd : devNull, 1);
            ::dup2 (errFd >= 0 ? errFd : devNull, 2);

            if (setup.fileSizeLimit != RLIM_INFINITY)
            {
                rlimit limit {};
                ::getrlimit (RLIMIT_FSIZE, &limit);
                limit.rlim_cur = setup.fileSizeLimit;
                ::setrlimit (RLIMIT_FSIZE, &limit);
            }

            sigset_t unblocked;
            sigemptyset (&unblocked);

            for (int signalNumber : setup.defaultSignals)
            {
                ::signal (signalNumber, SIG_DFL);
                sigaddset (&unblocked, signalNumber);
            }

            ::sigprocmask (SIG_UNBLOCK, &unblocked, nullptr);

            for (int signalNumber : setup.ignoredSignals)
                ::signal (signalNumber, SIG_IGN);

            if (setup.startGate >= 0)
            {
                char go = 0;
                while (::read (setup.startGate, &go, 1) < 0 && errno == EINTR) {}
            }

            ::execve (argv[0], argv.data(), envp.data());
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
    inline Run runRenderer (const juce::StringArray& args, const std::string& input = {}, int timeoutMs = 120000,
                            const ChildSetup& setup = {})
    {
        int inPipe[2], outPipe[2], errPipe[2];
        Run run;

        if (::pipe (inPipe) != 0 || ::pipe (outPipe) != 0 || ::pipe (errPipe) != 0)
            return run;

        // The child keeps only its copies on 0, 1 and 2: a write end left open in it would never let its
        // standard input end.
        for (int fd : { inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1] })
            ::fcntl (fd, F_SETFD, FD_CLOEXEC);

        const auto pid = startRenderer (args, inPipe[0], outPipe[1], errPipe[1], setup);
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

    /** Runs the renderer with its standard output on outFd (a file, say) and collects its standard error. */
    inline Run runWithOutputTo (const juce::StringArray& args, int outFd, const ChildSetup& setup = {}, int timeoutMs = 120000)
    {
        Run run;
        int errPipe[2];

        if (::pipe (errPipe) != 0)
            return run;

        ::fcntl (errPipe[0], F_SETFD, FD_CLOEXEC);
        ::fcntl (errPipe[1], F_SETFD, FD_CLOEXEC);
        const auto pid = startRenderer (args, -1, outFd, errPipe[1], setup);
        ::close (errPipe[1]);
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        for (;;)
        {
            pollfd fds[1] = { { errPipe[0], POLLIN, 0 } };
            ::poll (fds, 1, 100);
            char chunk[4096];

            if (fds[0].revents != 0)
            {
                const auto n = ::read (errPipe[0], chunk, sizeof (chunk));

                if (n <= 0)
                    break;

                run.err.append (chunk, (size_t) n);
            }

            if (juce::Time::getMillisecondCounter() > deadline)
            {
                ::kill (pid, SIGKILL);
                run.timedOut = true;
                break;
            }
        }

        ::close (errPipe[0]);
        collectStatus (pid, run);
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

    /** What a run wrote to standard error is one line, from the renderer, and holds what. */
    inline ::testing::AssertionResult saysInOneLine (const Run& run, const juce::String& what)
    {
        const auto text = juce::String (run.err).trimEnd();

        if (! text.startsWith ("brivox-render: ") || text.containsAnyOf ("\r\n") || ! text.contains (what))
            return ::testing::AssertionFailure() << "standard error is not one line with \"" << what << "\": " << run.err;

        return ::testing::AssertionSuccess();
    }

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

    // AIFF is big-endian.
    inline void putBig16 (std::string& s, int v) { s += (char) ((v >> 8) & 0xff); s += (char) (v & 0xff); }
    inline void putBig32 (std::string& s, juce::uint32 v) { for (int i = 3; i >= 0; --i) s += (char) ((v >> (8 * i)) & 0xff); }

    inline std::string bigChunk (const char* id, const std::string& body, juce::int64 claimedSize = -1)
    {
        std::string s (id, 4);
        putBig32 (s, claimedSize >= 0 ? (juce::uint32) claimedSize : (juce::uint32) body.size());
        s += body;
        if (body.size() & 1)
            s += '\0';
        return s;
    }

    /** A whole-number sample rate as the 80-bit extended number of a COMM chunk: a 15-bit exponent biased by
        16383, then the 64-bit mantissa with its leading one stored. */
    inline std::string extendedRate (juce::uint32 rate)
    {
        int top = 31;
        while (top > 0 && (rate & (1u << top)) == 0)
            --top;
        std::string s;
        putBig16 (s, rate == 0 ? 0 : 16383 + top);
        const auto mantissa = rate == 0 ? (juce::uint64) 0 : (juce::uint64) rate << (63 - top);
        for (int i = 7; i >= 0; --i)
            s += (char) ((mantissa >> (8 * i)) & 0xff);
        return s;
    }

    /** An 18-byte AIFF COMM body; an AIFF-C one when compression is given (the code and an empty name). */
    inline std::string commBody (int channels, juce::uint32 frames, int bits, juce::uint32 rate, const char* compression = nullptr)
    {
        std::string s;
        putBig16 (s, channels);
        putBig32 (s, frames);
        putBig16 (s, bits);
        s += extendedRate (rate);
        if (compression != nullptr)
        {
            s.append (compression, 4);
            s += std::string ("\0\0", 2);   // an empty name, padded to an even length
        }
        return s;
    }

    /** An SSND body: offset, block size, then any bytes the offset skips, then the samples. */
    inline std::string ssndBody (const std::string& samples, juce::uint32 offset = 0)
    {
        std::string s;
        putBig32 (s, offset);
        putBig32 (s, 0);
        s += std::string (offset, '\x55');
        s += samples;
        return s;
    }

    /** "FORM" size type and the chunks; the size is the true one unless given. */
    inline std::string form (const std::string& chunks, const char* type = "AIFF", juce::int64 claimedSize = -1)
    {
        std::string s ("FORM");
        putBig32 (s, claimedSize >= 0 ? (juce::uint32) claimedSize : (juce::uint32) (4 + chunks.size()));
        s += type;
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

    /** Writes the audio as a FLAC file through the framework's writer. */
    inline bool writeFlac (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
    {
        file.deleteFile();
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (new juce::FileOutputStream (file), rate,
                                                                               (unsigned int) audio.getNumChannels(), bits, {}, 0));
        return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    /** The first sample at which two buffers differ (both channels), or -1 when the shorter is the start of the longer. */
    inline int firstDifferentSample (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int i = 0; i < juce::jmin (a.getNumSamples(), b.getNumSamples()); ++i)
            for (int c = 0; c < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++c)
                if (a.getSample (c, i) != b.getSample (c, i))
                    return i;

        return -1;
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

        /** The temporary files of renders in the folder (".NAME.XXXXXXXX.partial"). */
        juce::StringArray partialFiles (const juce::File& where) const
        {
            juce::StringArray names;
            for (const auto& name : entries (where))
                if (name.startsWithChar ('.') && name.endsWith (".partial"))
                    names.add (name);
            return names;
        }

        juce::File folder;
    };
}
