/*
 * Turns the program's arguments into an action, a text and an exit status, without printing or
 * ending anything itself; the caller acts on the result. parse() looks for --help and --version
 * first and refuses whatever else it finds, while helpText() and versionText() only build strings
 * and can be called on their own.
 */
#include "plugin/StandaloneCommandLine.h"

namespace brivox
{
    StandaloneCommandLine StandaloneCommandLine::parse (const juce::StringArray& arguments, const Files& files)
    {
        StandaloneCommandLine result;

        // The whole list is searched before anything is refused, so --foo --help still gets the
        // help. Of two known options the earlier one decides: --version --help prints the version.
        for (const auto& argument : arguments)
        {
            if (argument == "--help")
            {
                result = { Action::answer, helpText (files), 0 };
                return result;
            }

            if (argument == "--version")
            {
                result = { Action::answer, versionText(), 0 };
                return result;
            }
        }

        if (! arguments.isEmpty())
        {
            // Only the first argument is named: -x gives "unknown option -x", and song.wav gives
            // "unexpected argument" with the name in quotes.
            const auto& first = arguments[0];
            const auto reason = first.startsWith ("-") ? "unknown option " + first : "unexpected argument " + first.quoted();
            result = { Action::refuse, "Brivox: " + reason + " (Brivox --help lists the options)\n", badArguments };
        }

        // Without arguments this is still the default result: run, no text, status 0.
        return result;
    }

    juce::String StandaloneCommandLine::versionText()
    {
        return juce::String ("Brivox ") + JucePlugin_VersionString + "\n";
    }

    juce::String StandaloneCommandLine::helpText (const Files& files)
    {
        juce::String text ("Usage: Brivox [--help | --version]\n"
                           "\n"
                           "Brivox is a dice effect: a roll number from 1 to 9999 names one chain of twelve audio effects.\n"
                           "This is its standalone program. It opens an audio device of its own (JACK or ALSA), runs its\n"
                           "audio input through the effect to its output and shows the effect's window; without a display\n"
                           "it runs without one. Ctrl+C, SIGTERM and SIGHUP quit it and save its settings.\n"
                           "\n"
                           "Options:\n"
                           "  --help        this text\n"
                           "  --version     the program's version\n");

        // With both paths empty the heading is left out as well.
        if (files.settings.isNotEmpty() || files.signUp.isNotEmpty())
        {
            text << "\nFiles:\n";

            if (files.settings.isNotEmpty())
                text << "  " << files.settings << "\n"
                     << "                the audio device setup, the effect's state and the window position\n";

            if (files.signUp.isNotEmpty())
                text << "  " << files.signUp << "\n"
                     << "                the address given in the optional news sign-up, once one is given\n";
        }

        text << "\nTo run an audio file through the effect without a host, use brivox-render (brivox-render --help).\n";
        return text;
    }
}
