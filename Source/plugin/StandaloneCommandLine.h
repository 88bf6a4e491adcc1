#pragma once

#include <juce_core/juce_core.h>

namespace brivox
{
    /** What the standalone program's command line asks for. The program takes two options of its own, --help and
        --version, which answer on standard output and end the program before it opens a window, an audio device
        or the network, or reads its settings; anything else on the command line is refused in one line. With no
        arguments (what the desktop entry starts it with) the program runs. */
    struct StandaloneCommandLine
    {
        enum class Action
        {
            run,        // no arguments: open the device and the window
            answer,     // print text to standard output and end with exit status 0
            refuse      // print text (one line) to standard error and end with exitStatus
        };

        Action action = Action::run;
        juce::String text;
        int exitStatus = 0;

        /** Where the program keeps what it saves, for the help text; an empty path is left out. */
        struct Files
        {
            juce::String settings, signUp;
        };

        /** Reads the arguments the program was started with (without the program's own name). */
        static StandaloneCommandLine parse (const juce::StringArray& arguments, const Files& files);

        /** The exit status of a refused command line, as brivox-render's for bad arguments. */
        static constexpr int badArguments = 2;

        static juce::String helpText (const Files& files);
        static juce::String versionText();
    };
}
