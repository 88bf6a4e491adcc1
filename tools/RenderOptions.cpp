#include "RenderOptions.h"

namespace
{
    bool parseInteger (const juce::String& text, int& value)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || ! trimmed.containsOnly ("+-0123456789") || trimmed.length() > 9)
            return false;

        value = trimmed.getIntValue();
        return juce::String (value) == trimmed || ("+" + juce::String (value)) == trimmed;
    }

    bool parseNumber (const juce::String& text, double& value)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || ! trimmed.containsOnly ("+-.0123456789eE"))
            return false;

        // Every character must belong to the number: "1.5x" or "1..2" are refused.
        auto* start = trimmed.toRawUTF8();
        char* end = nullptr;
        value = std::strtod (start, &end);
        return end != nullptr && *end == 0 && std::isfinite (value);
    }

    /** The error quotes what the user typed, which may hold line breaks or other control characters; they
        are shown escaped, so that the error stays on its one line. */
    juce::String oneLine (const juce::String& text)
    {
        juce::String result;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (c == '\n')
                result << "\\n";
            else if (c == '\r')
                result << "\\r";
            else if (c == '\t')
                result << "\\t";
            else if (c < 0x20 || c == 0x7f)
                result << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
            else
                result << juce::String::charToString (c);
        }

        return result;
    }

    struct Parser
    {
        const juce::StringArray& args;
        RenderOptions& options;
        juce::String& error;
        int index = 0;

        bool fail (const juce::String& message)
        {
            error = oneLine (message);
            return false;
        }

        /** The value of an option given as "--name value" or "--name=value". */
        bool takeValue (const juce::String& name, const juce::String& inlineValue, bool hasInline, juce::String& value)
        {
            if (hasInline)
            {
                value = inlineValue;
                return true;
            }

            if (index + 1 >= args.size())
                return fail ("option " + name + " needs a value");

            value = args[++index];
            return true;
        }

        bool number (const juce::String& name, const juce::String& text, double lo, double hi, double& out,
                     const juce::String& rangeText)
        {
            double value = 0.0;

            if (! parseNumber (text, value))
                return fail ("option " + name + " needs a number, not \"" + text + "\"");

            if (value < lo || value > hi)
                return fail ("option " + name + " must be " + rangeText + ", not " + text);

            out = value;
            return true;
        }

        bool integer (const juce::String& name, const juce::String& text, int lo, int hi, int& out)
        {
            int value = 0;

            if (! parseInteger (text, value))
                return fail ("option " + name + " needs a whole number, not \"" + text + "\"");

            if (value < lo || value > hi)
                return fail ("option " + name + " must be from " + juce::String (lo) + " to " + juce::String (hi)
                             + ", not " + text);

            out = value;
            return true;
        }

        bool run()
        {
            juce::StringArray positional;
            bool describe = false;

            for (index = 0; index < args.size(); ++index)
            {
                const auto arg = args[index];

                if (! arg.startsWith ("--") || arg == "--")
                {
                    if (arg == "--")
                    {
                        for (int rest = index + 1; rest < args.size(); ++rest)
                            positional.add (args[rest]);
                        break;
                    }

                    if (arg.startsWith ("-") && arg.length() > 1)
                        return fail ("unknown option " + arg);

                    positional.add (arg);
                    continue;
                }

                const bool hasInline = arg.containsChar ('=');
                const auto name = hasInline ? arg.upToFirstOccurrenceOf ("=", false, false) : arg;
                const auto inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
                juce::String value;
                double real = 0.0;

                if (name == "--help" || name == "--version" || name == "--json" || name == "--describe")
                {
                    if (hasInline && name != "--describe")
                        return fail ("option " + name + " takes no value");
                }

                if (name == "--help")
                {
                    options.mode = RenderOptions::Mode::help;
                    return true;
                }
                else if (name == "--version")
                {
                    options.mode = RenderOptions::Mode::version;
                    return true;
                }
                else if (name == "--json")
                {
                    options.json = true;
                }
                else if (name == "--describe")
                {
                    describe = true;

                    if (! takeValue (name, inlineValue, hasInline, value) || ! integer (name, value, 1, 9999, options.roll))
                        return false;
                }
                else if (name == "--roll")
                {
                    if (! takeValue (name, inlineValue, hasInline, value) || ! integer (name, value, 1, 9999, options.roll))
                        return false;
                }
                else if (name == "--wild" || name == "--mix")
                {
                    if (! takeValue (name, inlineValue, hasInline, value) || ! number (name, value, 0.0, 1.0, real, "from 0 to 1"))
                        return false;

                    (name == "--wild" ? options.wild : options.mix) = (float) real;
                }
                else if (name == "--out")
                {
                    if (! takeValue (name, inlineValue, hasInline, value)
                        || ! number (name, value, -24.0, 12.0, real, "from -24 to 12 dB"))
                        return false;

                    options.outputDb = (float) real;
                }
                else if (name == "--twin")
                {
                    if (! takeValue (name, inlineValue, hasInline, value))
                        return false;

                    if (value != "on" && value != "off")
                        return fail ("option --twin must be on or off, not \"" + value + "\"");

                    options.twin = value == "on";
                }
                else if (name == "--bpm")
                {
                    if (! takeValue (name, inlineValue, hasInline, value) || ! number (name, value, 20.0, 999.0, real, "above 20 and at most 999"))
                        return false;

                    if (real <= 20.0)
                        return fail ("option --bpm must be above 20 and at most 999, not " + value);

                    options.bpm = real;
                }
                else if (name == "--block")
                {
                    if (! takeValue (name, inlineValue, hasInline, value) || ! integer (name, value, 1, 65536, options.blockSize))
                        return false;
                }
                else if (name == "--tail")
                {
                    if (! takeValue (name, inlineValue, hasInline, value)
                        || ! number (name, value, 0.0, 600.0, options.tailSeconds, "from 0 to 600 seconds"))
                        return false;
                }
                else if (name == "--bits")
                {
                    if (! takeValue (name, inlineValue, hasInline, value) || ! integer (name, value, 16, 32, options.bits))
                        return false;

                    if (options.bits != 16 && options.bits != 24 && options.bits != 32)
                        return fail ("option --bits must be 16, 24 or 32, not " + value);
                }
                else
                {
                    return fail ("unknown option " + name);
                }
            }

            if (describe)
            {
                if (! positional.isEmpty())
                    return fail ("--describe takes no file names");

                options.mode = RenderOptions::Mode::describe;
                return true;
            }

            if (options.json)
                return fail ("--json goes with --describe");

            if (positional.size() != 2)
                return fail (positional.size() < 2 ? "needs an input and an output file (see --help)"
                                                   : "too many file names (see --help)");

            options.mode = RenderOptions::Mode::render;
            options.inputPath = positional[0];
            options.outputPath = positional[1];
            return true;
        }
    };
}

bool parseRenderOptions (const juce::StringArray& args, RenderOptions& options, juce::String& error)
{
    options = RenderOptions();
    error.clear();
    Parser parser { args, options, error };
    return parser.run();
}

juce::String renderUsage()
{
    return "Usage: brivox-render [options] INPUT OUTPUT\n"
           "       brivox-render --describe N [--wild W] [--twin on|off] [--json]\n"
           "\n"
           "Renders an audio file (WAV, AIFF, FLAC or Ogg Vorbis, mono or stereo) through one Brivox roll\n"
           "into a WAV file with the same sample rate and channel count.\n"
           "\n"
           "Options:\n"
           "  --roll N          roll number, 1 to 9999 (default 7)\n"
           "  --wild W          WILD, 0 to 1 (default 0.5)\n"
           "  --mix M           MIX, 0 to 1 (default 1)\n"
           "  --out DB          OUTPUT in dB, -24 to 12 (default 0)\n"
           "  --twin on|off     TWIN DICE (default on)\n"
           "  --bpm B           host tempo, above 20 and at most 999 (default 120)\n"
           "  --block N         host block size, 1 to 65536 (default 512)\n"
           "  --tail SECONDS    silence rendered after the input, 0 to 600 (default 0)\n"
           "  --bits 16|24|32   output sample format; 32 is float (default 24)\n"
           "  --describe N      print the chain of roll N instead of rendering\n"
           "  --json            with --describe: print one JSON object\n"
           "  --help            this text\n"
           "  --version         the program's version\n";
}
