#pragma once

#include <juce_core/juce_core.h>

namespace brivox
{
    /** The temporary files a render is writing, which a signal that ends the process must not leave behind.
        The paths are kept in fixed storage that a signal handler can read without allocating or locking. */
    class TemporaryFiles
    {
    public:
        /** Notes a file to remove if a signal ends the process. Returns its slot, or -1 when none is free (the
            file is then not removed on a signal). Called from any render thread. */
        static int add (const juce::File& file);

        /** Forgets a slot that add returned; -1 is ignored. */
        static void remove (int slot);

        /** Installs a handler on every signal that ends the process and can be caught (SIGINT, SIGTERM,
            SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR
            and the real-time signals, where the system has them) that removes the noted files and then lets the
            signal end the process with its usual status. A signal the process was started with ignored (nohup,
            a shell's background job, a test that wants EFBIG instead of SIGXFSZ) stays ignored. Signals raised
            by a fault in the program (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) are left to their default and to
            the sanitizers. Call once, from the main thread, before any render starts. */
        static void removeOnSignals();

        /** The name of a new temporary file for target, in target's folder: ".NAME.XXXXXXXX.partial", with NAME
            shortened (at a character's edge) when the whole would pass the folder's limit on a name's length. */
        static juce::File makeName (const juce::File& target);

        /** The longest file name, in bytes, that the folder holds. */
        static int maximumNameBytes (const juce::File& folder);
    };
}
