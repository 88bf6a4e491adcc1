/*
 * Checks how command-line arguments become an action, an exit status and a text, and what the help
 * text contains. A table of argument lists goes through parse, and each result is compared field
 * by field. The help text is then built directly from fixed paths, once with both and once with
 * the second left empty.
 */
#include "plugin/StandaloneCommandLine.h"

#include <gtest/gtest.h>

using namespace brivox;

namespace
{
    using Action = StandaloneCommandLine::Action;
    const StandaloneCommandLine::Files files { "/home/u/.config/Brivox.settings", "/home/u/.config/Quenloft/Brivox.signup" };
}

TEST (StandaloneCommandLine, AnswersHelpAndVersionRunsWithoutArgumentsAndRefusesTheRest)
{
    struct Case
    {
        juce::StringArray arguments;
        Action action;
        int exitStatus;
        // Only the beginning is compared, so later wording may change. The space ending each
        // refusal row still pins where the argument's name stops.
        const char* textStart;
    };

    // The rows also fix which argument wins: --version after the unknown --bogus is still answered
    // with status 0, and --help before --version gives the usage text.
    const Case cases[] {
        { {}, Action::run, 0, "" },   // what the desktop entry starts it with
        { { "--version" }, Action::answer, 0, "Brivox 2.0.1\n" },
        { { "--help" }, Action::answer, 0, "Usage: Brivox [--help | --version]\n" },
        { { "--help", "--version" }, Action::answer, 0, "Usage: Brivox" },
        { { "--bogus", "--version" }, Action::answer, 0, "Brivox 2.0.1\n" },
        { { "--bogus" }, Action::refuse, 2, "Brivox: unknown option --bogus " },
        { { "-h" }, Action::refuse, 2, "Brivox: unknown option -h " },
        { { "--help=yes" }, Action::refuse, 2, "Brivox: unknown option --help=yes " },
        { { "song.wav" }, Action::refuse, 2, "Brivox: unexpected argument \"song.wav\" " },
        { { "" }, Action::refuse, 2, "Brivox: unexpected argument \"\" " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto result = StandaloneCommandLine::parse (c.arguments, files);
        EXPECT_EQ (result.action, c.action);
        EXPECT_EQ (result.exitStatus, c.exitStatus);
        EXPECT_TRUE (result.text.startsWith (c.textStart)) << result.text;

        // A refusal is one line that names the way to the options.
        if (c.action == Action::refuse)
        {
            // The first line break must be the last character: in a text of 40 characters it has
            // to sit at index 39, so a second line or a missing break fails.
            EXPECT_EQ (result.text.indexOfChar ('\n'), result.text.length() - 1);
            EXPECT_TRUE (result.text.contains ("--help")) << result.text;
        }
    }
}

TEST (StandaloneCommandLine, HelpNamesTheOptionsTheFilesAndTheRenderer)
{
    const auto help = StandaloneCommandLine::helpText (files);

    for (const char* part : { "\n  --help ", "\n  --version ", "\n  /home/u/.config/Brivox.settings\n",
                              "\n  /home/u/.config/Quenloft/Brivox.signup\n", "brivox-render" })
        EXPECT_TRUE (help.contains (part)) << part;

    // Without an application-data folder the sign-up keeps nothing on disk, and the help names no file for it.
    const auto withoutSignUpFile = StandaloneCommandLine::helpText ({ files.settings, {} });
    EXPECT_FALSE (withoutSignUpFile.contains ("sign-up"));
    EXPECT_TRUE (withoutSignUpFile.contains (files.settings));
}
