/*
 * Turns a command line into a filled RenderOptions or a one-line error, and supplies the usage
 * text and the names of the output formats. parseRenderOptions clears both results and runs a
 * Parser, which works in two stages. First a loop reads the arguments and checks each value by
 * itself; then the checks after the loop decide the mode, the file names and which options go
 * together. Because those checks wait for the whole line, --twin may follow the --find it affects.
 * The first failure stops the parse, so options may be only partly filled when an error is
 * reported.
 */
#include "RenderOptions.h"

#include "roll/Roll.h"

#include <algorithm>

using namespace brivox;

namespace
{
    // Accepts text only if it is exactly how the number would be written back. Value is
    // overwritten even when the result is false, so callers pass a local variable and copy it once
    // the checks are done.
    bool parseInteger (const juce::String& text, int& value)
    {
        const auto trimmed = text.trim();

        // The limit of 9 characters keeps the conversion inside an int: the largest text that
        // passes is 999999999, below 2147483647. The count includes a sign.
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("+-0123456789") || trimmed.length() > 9)
            return false;

        value = trimmed.getIntValue();
        // The character check above lets signs and digits through in any arrangement, so the
        // number is turned back into text and compared. "1-2" reads as 1 and "007" as 7; neither
        // matches what was typed, so both are refused.
        return juce::String (value) == trimmed || ("+" + juce::String (value)) == trimmed;
    }

    bool parseNumber (const juce::String& text, double& value)
    {
        const auto trimmed = text.trim();

        // This list of characters also keeps out spellings that strtod itself would take, such as
        // "inf", "nan" and hexadecimal "0x10".
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("+-.0123456789eE"))
            return false;

        // Every character must belong to the number: "1.5x" or "1..2" are refused.
        auto* start = trimmed.toRawUTF8();
        char* end = nullptr;
        value = std::strtod (start, &end);
        // The end pointer must have reached the terminator, which shows that the whole text was
        // used. The finite check refuses a number too large for a double: "1e999" has only
        // permitted characters but converts to infinity. Range checks in the callers can therefore
        // rely on an ordinary number.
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

            // The three common controls get their usual short escapes; the others below 0x20, and
            // 0x7f, become two hex digits, so character 7 shows as \x07. Characters above 0x7f
            // pass through unchanged, which keeps accented file names readable.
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

    /** "RING MOD", "ring-mod", "ringMod" and "ring_mod" all name the same effect. */
    juce::String effectKey (const juce::String& name)
    {
        return name.toLowerCase().removeCharacters (" -_");
    }

    // Returns the effect's position in EffectId order, or -1 when no name matches. Both sides go
    // through effectKey, so the spelling in effectName may hold spaces or capitals without
    // affecting the match.
    int findEffect (const juce::String& name)
    {
        for (int i = 0; i < numEffects; ++i)
            if (effectKey (effectName ((EffectId) i)) == effectKey (name))
                return i;

        return -1;
    }

    // Holds references, so the arguments, options and error must outlive it. It is built with a
    // braced list in parseRenderOptions, which fills the fields in their declared order:
    // reordering them means changing that list too.
    struct Parser
    {
        const juce::StringArray& args;
        RenderOptions& options;
        juce::String& error;
        // The position in args, shared by run() and takeValue(). Whoever consumes an argument
        // leaves index on it, and the loop in run() then steps past it.
        int index = 0;

        // Always returns false, so a caller can record the error and leave in one statement. The
        // complete message is escaped here, so callers can insert user text as it was typed.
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

            // The next argument is taken whatever it looks like, because a value may start with a
            // minus: in "--out -6" the -6 must not be read as an option. In "--roll --json" the
            // value is therefore "--json", which integer() then refuses.
            if (index + 1 >= args.size())
                return fail ("option " + name + " needs a value");

            value = args[++index];
            return true;
        }

        // Both limits are allowed values. The result is stored only after every check has passed,
        // so out keeps its earlier value on failure. The rangeText argument is only the wording
        // for the error; it has to be kept in step with lo and hi by hand.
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

        // Works like number(), with both limits allowed and out untouched on failure, but builds
        // the range wording from lo and hi itself.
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

        /** --at TIME PARAM=VALUE. TIME is seconds ("12.5") or beats at the render's tempo ("32b"). */
        bool change (const juce::String& timeText, const juce::String& changeText)
        {
            ParameterChange change;
            change.text = timeText + " " + changeText;
            const auto where = "--at " + change.text + ": ";
            // A trailing b or B marks beats and is cut off before parsing: "32b" gives time 32
            // with inBeats set. The time is stored in beats rather than converted, since a --bpm
            // may still come later in the arguments.
            change.inBeats = timeText.endsWithIgnoreCase ("b");

            if (! parseNumber (change.inBeats ? timeText.dropLastCharacters (1) : timeText, change.time))
                return fail (where + "the time must be seconds (12.5) or beats (32b)");

            if (change.time < 0.0 || change.time > 1.0e7)
                return fail (where + "the time must be from 0 to 10000000");

            if (! changeText.containsChar ('='))
                return fail (where + "the change must be PARAM=VALUE, for example roll=1179");

            // Splits at the first equals sign and trims both halves. Only the parameter name is
            // lower-cased, so "Twin=on" is accepted while "twin=ON" is refused below.
            change.parameter = changeText.upToFirstOccurrenceOf ("=", false, false).trim().toLowerCase();
            const auto valueText = changeText.fromFirstOccurrenceOf ("=", false, false).trim();
            double real = 0.0;
            int whole = 0;

            if (change.parameter == "roll")
            {
                if (! parseInteger (valueText, whole) || whole < 1 || whole > 9999)
                    return fail (where + "roll must be a whole number from 1 to 9999");

                // Every kind of change shares one float field. Whole numbers up to 9999 are exact
                // in a float, so no roll number is altered by the conversion.
                change.value = (float) whole;
            }
            else if (change.parameter == "wild" || change.parameter == "mix")
            {
                if (! parseNumber (valueText, real) || real < 0.0 || real > 1.0)
                    return fail (where + change.parameter + " must be from 0 to 1");

                change.value = (float) real;
            }
            else if (change.parameter == "out")
            {
                if (! parseNumber (valueText, real) || real < -24.0 || real > 12.0)
                    return fail (where + "out must be from -24 to 12 dB");

                change.value = (float) real;
            }
            else if (change.parameter == "twin")
            {
                if (valueText != "on" && valueText != "off")
                    return fail (where + "twin must be on or off");

                // A switch is carried in the same float field, as 1 for on and 0 for off.
                change.value = valueText == "on" ? 1.0f : 0.0f;
            }
            else
            {
                return fail (where + "PARAM must be roll, wild, mix, out or twin");
            }

            // Reached only when the time and the change are both valid. Changes are kept in the
            // order they were typed, which need not be time order.
            options.changes.push_back (change);
            return true;
        }

        /** --rolls 1-50,1179,2894: numbers and ranges, each roll once, in the order given. */
        bool rollList (const juce::String& text)
        {
            const auto items = juce::StringArray::fromTokens (text, ",", "");

            // Only an empty text gives no items at all. An empty item inside a list, as in "1,,2",
            // gets as far as parseInteger and is refused there.
            if (items.isEmpty())
                return fail ("option --rolls needs at least one roll, such as 1-50,1179");

            for (const auto& item : items)
            {
                const auto trimmed = item.trim();
                int first = 0, last = 0;
                // The search for the dash starts at the second character, so a leading minus
                // counts as a sign and not as a separator. "1-50" has its dash at position 1 and
                // splits into "1" and "50"; "-5" is not a range and fails the check for numbers
                // below 1.
                const bool isRange = trimmed.indexOfChar (1, '-') > 0;
                const auto firstText = isRange ? trimmed.substring (0, trimmed.indexOfChar (1, '-')) : trimmed;
                // A single number serves as both ends, so the checks and the loop below handle it
                // as a range of one.
                const auto lastText = isRange ? trimmed.substring (trimmed.indexOfChar (1, '-') + 1) : trimmed;

                if (! parseInteger (firstText, first) || ! parseInteger (lastText, last))
                    return fail ("option --rolls needs roll numbers and ranges such as 1-50,1179, not \"" + text + "\"");

                // Checking the low end against 1 and the high end against 9999 is enough, because
                // the last condition also demands that first is not above last. "50-1" is refused
                // by that condition.
                if (first < 1 || last > 9999 || first > last)
                    return fail ("option --rolls: " + trimmed + " is not a roll or a rising range from 1 to 9999");

                // A roll already in the list is skipped and keeps its first place: "3,1-4" gives
                // 3, 1, 2, 4. The list lives in options, so a second --rolls adds to the first and
                // is checked against it.
                for (int n = first; n <= last; ++n)
                    if (std::find (options.rolls.begin(), options.rolls.end(), n) == options.rolls.end())
                        options.rolls.push_back (n);
            }

            return true;
        }

        /** --find "echo space -grit": effects that must be on, and (with a minus) off. */
        bool effectList (const juce::String& text)
        {
            // Spaces, commas and tabs all separate names, so an effect of two words must be typed
            // as one: "ring mod" would become two tokens, while "ring-mod" and "ringmod" stay
            // whole.
            const auto names = juce::StringArray::fromTokens (text, " ,\t", "");

            for (const auto& token : names)
            {
                // Two separators in a row, as in "echo, space", leave an empty token between them.
                if (token.isEmpty())
                    continue;

                const bool off = token.startsWithChar ('-');
                // Only the first character is taken as the sign. "-ring-mod" means that "ring-mod"
                // must be off, and effectKey then ignores the dash that is left.
                const auto name = off || token.startsWithChar ('+') ? token.substring (1) : token;
                const int index = findEffect (name);

                if (index < 0)
                    return fail ("option --find: no effect is called \"" + name
                                 + "\" (filter, grit, chorus, echo, space, pulse, phaser, flange, ringmod, autopan, tape, stutter)");

                auto& list = off ? options.findOff : options.findOn;
                const auto& other = off ? options.findOn : options.findOff;

                // No chain can satisfy "echo -echo", so the contradiction is reported instead of
                // searching for nothing. Naming an effect twice with the same sign is harmless and
                // is stored once.
                if (std::find (other.begin(), other.end(), index) != other.end())
                    return fail ("option --find names " + juce::String (effectName ((EffectId) index)) + " both on and off");

                if (std::find (list.begin(), list.end(), index) == list.end())
                    list.push_back (index);
            }

            if (options.findOn.empty() && options.findOff.empty())
                return fail ("option --find needs effect names, for example \"echo space -grit\"");

            return true;
        }

        /** The output's format: --format when given, else what the output's name says. Then checks that
            --bits and --quality fit it. */
        bool chooseOutputFormat (bool batch, const juce::String& formatText, bool qualityGiven)
        {
            // A given --format wins over the file name, so "--format flac" with an output called
            // out.wav selects FLAC. With no --format, a batch or standard output has no name to go
            // by and keeps the format RenderOptions starts with.
            if (formatText.isNotEmpty())
            {
                // The format names are matched exactly, in lower case, whereas an extension is
                // lower-cased first: "OUT.FLAC" is accepted but "--format FLAC" is not.
                if (formatText == "wav")        options.outputFormat = OutputFormat::wav;
                else if (formatText == "aiff")  options.outputFormat = OutputFormat::aiff;
                else if (formatText == "flac")  options.outputFormat = OutputFormat::flac;
                else if (formatText == "ogg")   options.outputFormat = OutputFormat::ogg;
                else return fail ("option --format must be wav, aiff, flac or ogg, not \"" + formatText + "\"");
            }
            else if (! batch && options.outputPath != "-")
            {
                // The name's last extension, as the user typed it: "out.flac", not the file a link points to.
                auto name = options.outputPath.fromLastOccurrenceOf ("/", false, false);
               #if JUCE_WINDOWS
                // A Windows path may use either separator, so the name is cut at the last
                // backslash as well. Otherwise a dot in a folder name, as in "take.1\out", could
                // be mistaken for the start of the extension.
                name = name.fromLastOccurrenceOf ("\\", false, false);
               #endif
                // The test for a dot is needed because fromLastOccurrenceOf returns the whole
                // string when nothing is found: a file called just "flac" would otherwise seem to
                // have that extension. A name that ends in a dot counts as having none.
                const auto extension = name.containsChar ('.') && ! name.endsWithChar ('.')
                                           ? name.fromLastOccurrenceOf (".", false, false).toLowerCase() : juce::String();

                if (extension == "wav")                             options.outputFormat = OutputFormat::wav;
                else if (extension == "aif" || extension == "aiff") options.outputFormat = OutputFormat::aiff;
                else if (extension == "flac")                       options.outputFormat = OutputFormat::flac;
                else if (extension == "ogg")                        options.outputFormat = OutputFormat::ogg;
                else
                    return fail ("cannot write " + options.outputPath + ": "
                                 + (extension.isEmpty() ? juce::String ("its name has no extension to tell the format by")
                                                        : "." + name.fromLastOccurrenceOf (".", false, false) + " is not a format brivox-render writes")
                                 + "; it writes .wav, .aif or .aiff, .flac and .ogg (or choose one with --format wav|aiff|flac|ogg)");
            }

            const auto format = options.outputFormat;

            // Tests whether --bits was typed, not its value, since bits holds a number even when
            // the user never chose one.
            if (format == OutputFormat::ogg && options.bitsGiven)
                return fail ("option --bits does not apply to Ogg Vorbis, which has no bit depth (its size is set with --quality)");

            if ((format == OutputFormat::flac || format == OutputFormat::aiff) && options.bits == 32)
                return fail ("option --bits 32 is float, which only WAV holds; " + outputFormatName (format) + " takes --bits 16 or 24");

            if (qualityGiven && format != OutputFormat::ogg)
                return fail ("option --quality goes with Ogg Vorbis output; " + outputFormatName (format) + " is lossless");

            return true;
        }

        // Returns true with the mode set, or false with the error set. The Given flags record that
        // an option was typed, which its value alone can't show when it equals the default.
        bool run()
        {
            juce::StringArray positional;
            bool describe = false, find = false, batch = false, jobsGiven = false, limitGiven = false, qualityGiven = false;
            juce::String formatText;

            // Uses the member index rather than a local counter, so that takeValue() and the --at
            // branch can move the loop past the values they consume.
            for (index = 0; index < args.size(); ++index)
            {
                const auto arg = args[index];

                // Sorts out what is not a long option: "--" ends the options, a lone "-" is a file
                // name that stands for standard input or output, and other text starting with a
                // dash is refused as an unknown option.
                if (! arg.startsWith ("--") || arg == "--")
                {
                    if (arg == "--")
                    {
                        // Everything after "--" is a file name, which is how a file whose name
                        // starts with a dash can be given.
                        for (int rest = index + 1; rest < args.size(); ++rest)
                            positional.add (args[rest]);
                        break;
                    }

                    if (arg.startsWith ("-") && arg.length() > 1)
                        return fail ("unknown option " + arg);

                    positional.add (arg);
                    continue;
                }

                // Splits at the first equals sign only, so a value may contain more of them.
                // Without one, inlineValue is empty, and hasInline is what tells "--find=" (an
                // empty value) from "--find" (the value is the next argument).
                const bool hasInline = arg.containsChar ('=');
                const auto name = hasInline ? arg.upToFirstOccurrenceOf ("=", false, false) : arg;
                const auto inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
                juce::String value;
                double real = 0.0;

                if (name == "--help" || name == "--version" || name == "--json" || name == "--describe")
                {
                    // Of the four names tested above, only --describe takes a value, so it is let
                    // through here and handled in its own branch.
                    if (hasInline && name != "--describe")
                        return fail ("option " + name + " takes no value");
                }

                if (name == "--help")
                {
                    // Leaves at once: later arguments are not looked at and the checks on
                    // combinations are skipped, so help works beside an incomplete command. An
                    // error in an earlier argument is still reported first.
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

                    // Stores the number in the same field as --roll, so if both are given the
                    // later one counts.
                    if (! takeValue (name, inlineValue, hasInline, value) || ! integer (name, value, 1, 9999, options.roll))
                        return false;
                }
                else if (name == "--at")
                {
                    juce::String timeText;

                    if (! takeValue (name, inlineValue, hasInline, timeText))
                        return false;

                    // This option takes two values. The time may be inline or the next argument,
                    // but the change is always a separate argument: "--at=12.5 roll=1179" works as
                    // well as "--at 12.5 roll=1179".
                    if (index + 1 >= args.size())
                        return fail ("option --at needs a time and a change, for example --at 12.5 roll=1179");

                    if (! change (timeText, args[++index]))
                        return false;
                }
                else if (name == "--rolls")
                {
                    batch = true;

                    if (! takeValue (name, inlineValue, hasInline, value) || ! rollList (value))
                        return false;
                }
                else if (name == "--jobs")
                {
                    jobsGiven = true;

                    if (! takeValue (name, inlineValue, hasInline, value) || ! integer (name, value, 1, 256, options.jobs))
                        return false;
                }
                else if (name == "--find")
                {
                    find = true;

                    if (! takeValue (name, inlineValue, hasInline, value) || ! effectList (value))
                        return false;
                }
                else if (name == "--limit")
                {
                    limitGiven = true;

                    if (! takeValue (name, inlineValue, hasInline, value) || ! integer (name, value, 1, 9999, options.limit))
                        return false;
                }
                else if (name == "--roll")
                {
                    if (! takeValue (name, inlineValue, hasInline, value) || ! integer (name, value, 1, 9999, options.roll))
                        return false;
                }
                else if (name == "--wild" || name == "--mix")
                {
                    // The two options share a range and a branch; the conditional expression below
                    // picks the field that receives the value.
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

                    // The lower limit is exclusive, but number() accepts both of its limits, so
                    // exactly 20 has to be refused separately; 20.1 passes.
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

                    // integer() only confines the value to 16 to 32, so depths in between, such as
                    // 20, get past it and are refused here.
                    if (options.bits != 16 && options.bits != 24 && options.bits != 32)
                        return fail ("option --bits must be 16, 24 or 32, not " + value);

                    options.bitsGiven = true;
                }
                else if (name == "--format")
                {
                    if (! takeValue (name, inlineValue, hasInline, value))
                        return false;

                    // An empty formatText later means that --format was not given, so "--format="
                    // has to be refused here or it would be silently ignored. Other unknown names
                    // are caught in chooseOutputFormat().
                    if (value.isEmpty())
                        return fail ("option --format must be wav, aiff, flac or ogg, not \"\"");

                    formatText = value;
                }
                else if (name == "--quality")
                {
                    qualityGiven = true;

                    if (! takeValue (name, inlineValue, hasInline, value) || ! integer (name, value, 0, 10, options.quality))
                        return false;
                }
                else
                {
                    return fail ("unknown option " + name);
                }
            }

            // Each flag counts as 1, so a sum above 1 means that two or more of these modes were
            // asked for.
            if ((int) describe + (int) find + (int) batch > 1)
                return fail ("use one of --describe, --find and --rolls");

            if (jobsGiven && ! batch)
                return fail ("--jobs goes with --rolls");

            if (limitGiven && ! find)
                return fail ("--limit goes with --find");

            if ((formatText.isNotEmpty() || qualityGiven) && (describe || find))
                return fail (juce::String (formatText.isNotEmpty() ? "--format" : "--quality") + " goes with a render, not with --describe or --find");

            if (find)
            {
                if (! positional.isEmpty())
                    return fail ("--find takes no file names");

                if (! options.changes.empty())
                    return fail ("--at does not go with --find");

                // Relies on the order of EffectId: phaser and everything after it belong to die 2.
                // Only effects that must be on are tested, so a die 2 effect with a minus is still
                // allowed. The loop variable hides the member index, which is no longer needed at
                // this point.
                if (! options.twin)
                    for (int index : options.findOn)
                        if (index >= toIndex (EffectId::phaser))
                            return fail ("option --find: " + juce::String (effectName ((EffectId) index))
                                         + " is on die 2, which --twin off switches off");

                options.mode = RenderOptions::Mode::find;
                return true;
            }

            if (describe)
            {
                if (! positional.isEmpty())
                    return fail ("--describe takes no file names");

                options.mode = RenderOptions::Mode::describe;
                return true;
            }

            // The find and describe modes have already returned, so only a render or a batch gets
            // this far.
            if (options.json)
                return fail ("--json goes with --describe or --find");

            if (batch)
            {
                if (positional.size() != 2)
                    return fail ("--rolls needs an input file and an output folder (see --help)");

                if (positional[0] == "-" || positional[1] == "-")
                    return fail ("--rolls reads a file and writes a folder, not standard input or output");

                options.mode = RenderOptions::Mode::batch;
                options.inputPath = positional[0];
                options.outputPath = positional[1];
                // The second name is a folder here, so passing true keeps its name from being
                // searched for an extension.
                return chooseOutputFormat (true, formatText, qualityGiven);
            }

            if (positional.size() != 2)
                return fail (positional.size() < 2 ? "needs an input and an output file (see --help)"
                                                   : "too many file names (see --help)");

            options.mode = RenderOptions::Mode::render;
            options.inputPath = positional[0];
            options.outputPath = positional[1];
            return chooseOutputFormat (false, formatText, qualityGiven);
        }
    };
}

// Gives the extension without its dot. The switch has no default, so a compiler can warn when a
// new format isn't handled; wav, or a value outside the enum, falls through to the return at the
// end.
juce::String outputFormatExtension (OutputFormat format)
{
    switch (format)
    {
        case OutputFormat::aiff: return "aiff";
        case OutputFormat::flac: return "flac";
        case OutputFormat::ogg:  return "ogg";
        case OutputFormat::wav:  break;
    }

    return "wav";
}

// The name as it is shown in messages, built in the same way as outputFormatExtension: a new
// format needs a case in both.
juce::String outputFormatName (OutputFormat format)
{
    switch (format)
    {
        case OutputFormat::aiff: return "AIFF";
        case OutputFormat::flac: return "FLAC";
        case OutputFormat::ogg:  return "Ogg Vorbis";
        case OutputFormat::wav:  break;
    }

    return "WAV";
}

bool parseRenderOptions (const juce::StringArray& args, RenderOptions& options, juce::String& error)
{
    // Starts from the defaults, so a reused object carries nothing over. This matters most for
    // rolls, changes and the effect lists, which the parser only appends to.
    options = RenderOptions();
    error.clear();
    Parser parser { args, options, error };
    return parser.run();
}

// The ranges, defaults and effect names in this text are typed by hand. A change to a limit in
// run() or change(), to a default in RenderOptions or to the effects must be repeated here, and
// for effects also in the error in effectList().
juce::String renderUsage()
{
    return "Usage: brivox-render [options] INPUT OUTPUT\n"
           "       brivox-render [options] --rolls LIST [--jobs N] INPUT FOLDER\n"
           "       brivox-render --describe N [--wild W] [--twin on|off] [--at TIME PARAM=VALUE]... [--json]\n"
           "       brivox-render --find EFFECTS [--twin on|off] [--wild W] [--limit N] [--json]\n"
           "\n"
           "Renders an audio file through one Brivox roll into a file of the same sample rate and channels.\n"
           "\n"
           "It reads WAV, AIFF and uncompressed AIFF-C, FLAC and Ogg Vorbis, mono or stereo. It writes the\n"
           "format OUTPUT's name says: .wav, .aif or .aiff, .flac, or .ogg (Ogg Vorbis); any other name is\n"
           "refused unless --format chooses. --rolls and standard output get WAV unless --format says otherwise.\n"
           "\n"
           "INPUT or OUTPUT may be - for standard input or output. Standard input carries WAV or AIFF. What is\n"
           "written to standard output has its true sizes in its header when the input is a file; when the\n"
           "input is a stream too, the length is not known in advance and the header says \"up to the end of\n"
           "the stream\" (WAV sizes of 0xFFFFFFFF, AIFF sizes of 0, a FLAC length of 0).\n"
           "A WAV, AIFF or FLAC input is read as far as it really goes, whatever its header claims; one that\n"
           "ends early renders what it holds, with a warning.\n"
           "An OUTPUT that is a symbolic link writes the file it points to; one that is a FIFO, a device, a\n"
           "link that loops or anything but a regular file is refused. The render is written to a temporary\n"
           "file beside OUTPUT and renamed over it only when complete: a render that fails (a full disk) or\n"
           "is ended by a signal leaves OUTPUT as it was.\n"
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
           "  --bits 16|24|32   output sample format: 16 or 24-bit integer, or 32-bit float, which only\n"
           "                    WAV holds (default 24); not for Ogg Vorbis\n"
           "  --format wav|aiff|flac|ogg\n"
           "                    the output's format, whatever its name (default: from the name)\n"
           "  --quality Q       Ogg Vorbis quality, 0 (smallest) to 10 (best) (default 6)\n"
           "  --at TIME PARAM=VALUE\n"
           "                    change roll, wild, mix, out or twin at TIME, in seconds (12.5) or in beats at\n"
           "                    the tempo (32b), at exactly that sample; a roll or twin change fades over\n"
           "                    12 ms as host automation does; repeatable\n"
           "  --rolls LIST      render each roll of LIST (1-50,1179,2894) into FOLDER as\n"
           "                    NAME.roll-NNNN.wav (or the --format's extension); exit status 1 if any\n"
           "                    roll failed\n"
           "  --jobs N          with --rolls: renders at a time (default: one per core)\n"
           "  --describe N      print the chain of roll N instead of rendering, with --at the chains in\n"
           "                    time order\n"
           "  --find EFFECTS    list the rolls whose chain has every named effect on and every one named\n"
           "                    with a leading minus off, in roll order: --find \"echo space -grit\"\n"
           "                    (filter grit chorus echo space pulse phaser flange ringmod autopan tape\n"
           "                    stutter; exit status 1 when no roll matches)\n"
           "  --limit N         with --find: at most N rolls\n"
           "  --json            with --describe or --find: print JSON\n"
           "  --help            this text\n"
           "  --version         the program's version\n";
}
