/*
 * Keeps the paths of unfinished files in a fixed table, so that a signal handler can delete them
 * before the process dies, and makes up names for such files. Threads claim a slot with add and
 * free it with remove, while the handler walks the same table without the lock. A slot's atomic
 * flag is what tells the handler that its path may be read. removeOnSignals builds the table
 * before it installs the handler, so the handler finds it ready.
 */
#include "TemporaryFiles.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#if JUCE_WINDOWS
 #include <io.h>
 #include <process.h>
#else
 #include <unistd.h>
#endif

namespace brivox
{
    namespace
    {
        struct Registry
        {
            static constexpr int maxFiles = 256;
            static constexpr int maxPath = 4096;

            std::array<std::array<char, maxPath>, maxFiles> paths {};
            // True only while the path in the same slot is complete; remove clears the flag and
            // leaves the old text, which the next add overwrites.
            std::array<std::atomic<bool>, maxFiles> used {};
            std::mutex lock;   // between renders of one process; never taken by the signal handler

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

        Registry& registry()
        {
            static Registry files;
            return files;
        }

        extern "C" void removeTemporariesAndDie (int signalNumber)
        {
            registry().unlinkAll();

            // The handler was installed to run once: the default action now ends the process with the signal's
            // usual status (128 + its number in a shell), as soon as the handler returns.
           #if JUCE_WINDOWS
            std::signal (signalNumber, SIG_DFL);
           #endif
            // On POSIX the signal is blocked while its own handler runs, so the raised one stays
            // pending until the return and then meets the default action that SA_RESETHAND
            // restored.
            std::raise (signalNumber);
        }

        /** Cuts UTF-8 text to at most maxBytes without splitting a character. */
        std::string utf8Prefix (const std::string& text, size_t maxBytes)
        {
            if (text.size() <= maxBytes)
                return text;

            // text[end] is the first byte dropped. While it is a continuation byte (10xxxxxx) the
            // cut would split a character, so it moves back: "aé" is 61 C3 A9, and with maxBytes 2
            // the cut goes from A9 to C3 and leaves "a".
            size_t end = maxBytes;

            while (end > 0 && (((unsigned char) text[end]) & 0xc0) == 0x80)
                --end;

            return text.substr (0, end);
        }
    }

    int TemporaryFiles::add (const juce::File& file)
    {
        auto& files = registry();
        const auto path = file.getFullPathName();
        const auto* utf8 = path.toRawUTF8();

        // The terminator needs a byte too, so the longest path that fits is 4095 bytes.
        if (std::strlen (utf8) >= (size_t) Registry::maxPath)
            return -1;

        // Without the lock two threads could find the same slot free and overwrite each other's
        // path.
        const std::lock_guard<std::mutex> guard (files.lock);

        for (int slot = 0; slot < Registry::maxFiles; ++slot)
        {
            if (! files.used[(size_t) slot].load())
            {
                // The path must be complete before the flag is set: a signal can arrive between
                // these two lines, and the handler reads every slot whose flag is true.
                std::strcpy (files.paths[(size_t) slot].data(), utf8);
                files.used[(size_t) slot].store (true);
                return slot;
            }
        }

        return -1;
    }

    void TemporaryFiles::remove (int slot)
    {
        if (slot >= 0)
            registry().used[(size_t) slot].store (false);
    }

    void TemporaryFiles::removeOnSignals()
    {
        registry();   // made now, not inside a handler

       #if JUCE_WINDOWS
        for (int signalNumber : { SIGINT, SIGTERM
                                 #ifdef SIGBREAK
                                  , SIGBREAK
                                 #endif
                                })
        {
            // std::signal reveals the previous action only by replacing it, so an ignored signal
            // is put back to ignored afterwards.
            const auto previous = std::signal (signalNumber, removeTemporariesAndDie);

            if (previous == SIG_IGN)
                std::signal (signalNumber, SIG_IGN);
        }
       #else
        std::vector<int> signals { SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
                                   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF };
       #ifdef SIGIO
        signals.push_back (SIGIO);
       #endif
       #ifdef SIGPWR
        signals.push_back (SIGPWR);
       #endif
       #ifdef SIGSTKFLT
        signals.push_back (SIGSTKFLT);
       #endif
       #if defined (SIGRTMIN) && defined (SIGRTMAX)
        // The bounds may be values fetched at run time rather than constants, hence a loop instead
        // of entries in the list above.
        for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime)
            signals.push_back (realTime);
       #endif

        for (int signalNumber : signals)
        {
            struct sigaction previous {};

            // A null action only queries. A signal the system won't report on is passed over, just
            // like an ignored one.
            if (::sigaction (signalNumber, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
                continue;

            struct sigaction action {};
            action.sa_handler = removeTemporariesAndDie;
            action.sa_flags = (int) SA_RESETHAND;
            sigemptyset (&action.sa_mask);
            ::sigaction (signalNumber, &action, nullptr);
        }
       #endif
    }

    int TemporaryFiles::maximumNameBytes (const juce::File& folder)
    {
       #if JUCE_WINDOWS
        juce::ignoreUnused (folder);
        return 255;
       #else
        // pathconf gives -1 both for an error and for "no limit"; these and implausibly large
        // values fall back to 255.
        const auto limit = ::pathconf (folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
        return limit > 0 && limit < 4096 ? (int) limit : 255;
       #endif
    }

    juce::File TemporaryFiles::makeName (const juce::File& target)
    {
        static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        static std::atomic<juce::uint32> counter { 0 };

        // Two renders started in the same instant must not draw the same name: the system's randomness, the
        // clock, the process and a counter all go into the seed (and the file is created exclusively anyway).
        std::random_device device;
       #if JUCE_WINDOWS
        const auto processId = (juce::uint64) _getpid();
       #else
        const auto processId = (juce::uint64) ::getpid();
       #endif
        std::seed_seq seed { device(), device(), (juce::uint32) juce::Time::getHighResolutionTicks(),
                             (juce::uint32) processId, counter++ };
        std::mt19937 random (seed);

        std::string suffix = ".";

        // sizeof counts the string's terminator, so one is taken off to draw from the 62 letters
        // and digits alone.
        for (int i = 0; i < 8; ++i)
            suffix += letters[random() % (sizeof (letters) - 1)];

        suffix += ".partial";

        const auto folder = target.getParentDirectory();
        // The leading dot and the 17-byte suffix come off the limit: 255 - 1 - 17 leaves 237 bytes
        // for the name. The minimum of 1 keeps a tiny limit from going negative and turning into a
        // huge size_t.
        const auto room = (size_t) juce::jmax (1, maximumNameBytes (folder) - 1 - (int) suffix.size());
        const auto name = utf8Prefix (target.getFileName().toStdString(), room);
        return folder.getChildFile (juce::String::fromUTF8 (("." + name + suffix).c_str()));
    }
}
