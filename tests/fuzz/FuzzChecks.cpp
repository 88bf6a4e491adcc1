/*
 * Feeds raw bytes to three entry points (the processor's saved state, the sign-up marker file and
 * the renderer's command line) and returns the first broken rule as text, or an empty string.
 * prepareProcess has to run before the checks, because it switches sending off and sets up the
 * configuration folder while no processor exists yet. The state check reuses one processor for
 * every input, so it puts the parameters back to a known baseline before each load. The marker
 * check rewrites one file in a scratch folder that lasts as long as the process, and the argument
 * check keeps nothing between inputs.
 */
#include "FuzzChecks.h"

#include "RenderOptions.h"
#include "plugin/BrivoxProcessor.h"
#include "plugin/Utf8Check.h"
#include "signup/SignUpMarker.h"
#include "signup/SignUpSender.h"
#include "signup/SignUpState.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

using namespace brivox;

namespace fuzzcheck
{
    namespace
    {
        /** A folder of the process's own under the system's temporary folder, removed when the process ends. */
        struct ScratchFolder
        {
            // The clock in milliseconds plus a random number below 2^30 keeps processes started at
            // the same moment, such as parallel fuzzing jobs, from sharing a folder.
            ScratchFolder()
                : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("brivox-fuzz-" + juce::String (juce::Time::currentTimeMillis()) + "-"
                                             + juce::String (juce::Random::getSystemRandom().nextInt (1 << 30))))
            {
                folder.createDirectory();
            }

            // Runs when statics are destroyed at a normal exit. A fuzz program that ends through
            // std::abort skips it, so its folder stays on disk.
            ~ScratchFolder() { folder.deleteRecursively(); }

            const juce::File folder;
        };

        juce::File scratchFolder()
        {
            // Made on the first call and kept as a static, so each later call returns the same
            // path.
            static const ScratchFolder scratch;
            return scratch.folder;
        }

        // A snapshot of the five parameters in their own units (out in -24 to 12, for example),
        // not the normalised 0 to 1 that hosts see.
        struct Values
        {
            // Plain floats of one size leave no padding between them, which sameBitsAs needs:
            // padding bytes could differ between equal snapshots.
            float roll, wild, mix, out, twin;

            explicit Values (BrivoxProcessor& p)
                : roll (raw (p, "roll")), wild (raw (p, "wild")), mix (raw (p, "mix")), out (raw (p, "out")), twin (raw (p, "twin")) {}

            static float raw (BrivoxProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

            // Compares bits, not numbers: a NaN equals the same NaN, and 0 differs from -0, the
            // reverse of what == would say.
            bool sameBitsAs (const Values& o) const
            {
                return std::memcmp (this, &o, sizeof (Values)) == 0;
            }

            juce::String text() const
            {
                return "roll " + juce::String (roll) + ", wild " + juce::String (wild) + ", mix " + juce::String (mix)
                       + ", out " + juce::String (out) + ", twin " + juce::String (twin);
            }
        };

        // The host-facing setter takes a normalised value, so the plain one is converted through
        // the parameter's own range first.
        void set (BrivoxProcessor& processor, const char* id, float value)
        {
            auto* parameter = processor.parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        /** Values that are not the defaults, so that a state that changes nothing can be told from one that
            resets everything. */
        void setBaseline (BrivoxProcessor& processor)
        {
            // The corpus tests expect the defaults 7, 0.5, 1, 0 and 1 in this order; each value
            // below must stay different from its default and inside its range, or outOfRange would
            // fail on a block that was rightly ignored.
            set (processor, "roll", 4321.0f);
            set (processor, "wild", 0.25f);
            set (processor, "mix", 0.6f);
            set (processor, "out", -6.0f);
            set (processor, "twin", 0.0f);
        }

        // Returns a message for the first parameter that breaks its range, or an empty string when
        // all five hold.
        juce::String outOfRange (const Values& v)
        {
            // The finiteness test is needed for NaN, which is neither below lo nor above hi and
            // would pass the two comparisons.
            auto bad = [] (float x, float lo, float hi) { return ! std::isfinite (x) || x < lo || x > hi; };

            // The parameter tree keeps a default roll as its denormalised default, a hair above the whole
            // number; what counts is the number the chain rounds it to.
            if (bad (v.roll, 0.5f, 9999.5f) || std::abs (v.roll - (float) juce::roundToInt (v.roll)) > 0.001f)
                return "roll out of range: " + v.text();
            if (bad (v.wild, 0.0f, 1.0f))
                return "wild out of range: " + v.text();
            if (bad (v.mix, 0.0f, 1.0f))
                return "mix out of range: " + v.text();
            if (bad (v.out, -24.0f, 12.0f))
                return "out out of range: " + v.text();
            // Exact comparison is intended, as a switch holds just these two values; NaN differs
            // from both and is caught too.
            if (v.twin != 0.0f && v.twin != 1.0f)
                return "twin neither off nor on: " + v.text();

            return {};
        }

        BrivoxProcessor& sharedProcessor()
        {
            // One processor for every input: making one per input would spend the time on the parameter tree.
            static BrivoxProcessor* processor = []
            {
                // Never deleted, so no processor destructor runs during static destruction at
                // exit.
                auto* p = new BrivoxProcessor();
                // The 64 samples given here are the largest block the processor is told to expect;
                // the audio buffer in checkStateBlock has to stay within it.
                p->prepareToPlay (44100.0, 64);
                return p;
            }();

            return *processor;
        }
    }

    void prepareProcess()
    {
        // Comes before any SignUpState is made, since checkSignUpMarker treats a new send thread
        // as a failure.
        SignUpState::setSendingEnabled (false);
        const auto home = scratchFolder().getChildFile ("config");
        home.createDirectory();
       #if JUCE_LINUX || JUCE_BSD
        // The final 1 replaces a value already in the environment, so the user's real
        // configuration folder is not kept.
        setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
       #endif
    }

    //==============================================================================
    juce::String checkStateBlock (const std::uint8_t* data, std::size_t size)
    {
        auto& processor = sharedProcessor();
        setBaseline (processor);
        // Read back from the processor, not taken from the literals, so that rounding in the
        // conversion to 0 to 1 and back cannot look like a change.
        const Values before (processor);
        // The framework takes an int, so a larger size is capped instead of wrapping to a negative
        // one.
        const int sizeInBytes = (int) juce::jmin (size, (std::size_t) std::numeric_limits<int>::max());

        processor.setStateInformation (data, sizeInBytes);
        const Values after (processor);

        // Whether the block parses, asked of the framework only where its reader is safe to run: text that is
        // not UTF-8 is read past its end, a document type declaration or hundreds of tags may take the parser
        // minutes or overflow its stack, and the processor must ignore such a block altogether.
        bool parserIsSafe = true;
        // Counts each '<' in the whole block, header, closing tags and comments included; the
        // 257th makes the block count as unsafe to parse.
        int tags = 0;

        // The header is four magic bytes and a four-byte little-endian length. The text is the
        // shorter of the stored length and what really follows: a 20-byte block that claims 500
        // has 12 bytes to check. A length that is zero, or negative once cast to int, leaves
        // nothing to check.
        if (size > 8)
        {
            const auto storedLength = (int) juce::ByteOrder::littleEndianInt (data + 4);
            const int textLength = juce::jmin (sizeInBytes - 8, storedLength);

            if (textLength > 0 && ! isWellFormedUtf8 (reinterpret_cast<const char*> (data + 8), textLength))
                parserIsSafe = false;
        }

        // Setting bit 0x20 folds case, so "<!DOCTYPE" and "<!doctype" both match, while "<!--"
        // does not because '-' already has that bit. The i + 2 < size test keeps the look-ahead
        // inside the data.
        for (std::size_t i = 0; i < size; ++i)
            if (data[i] == '<' && (++tags > 256 || (i + 2 < size && data[i + 1] == '!' && (data[i + 2] | 0x20) == 'd')))
                parserIsSafe = false;

        const auto xml = parserIsSafe ? juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes) : nullptr;
        // Well-formed XML with another root tag counts as refused as well, so it too must leave
        // the parameters alone.
        const bool accepted = xml != nullptr && xml->hasTagName (processor.parameters.state.getType());

        if (! accepted && ! after.sameBitsAs (before))
            return "a block that does not parse changed the parameters: " + before.text() + " became " + after.text();

        if (auto problem = outOfRange (after); problem.isNotEmpty())
            return problem;

        // Goes through whatever the processor exposes to the host, so a parameter missing from
        // Values is still checked.
        for (auto* parameter : processor.getParameters())
        {
            const float normalised = parameter->getValue();

            if (! std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f)
                return "parameter " + parameter->getName (32) + " has normalised value " + juce::String (normalised);
        }

        // One block of audio with what was loaded.
        juce::AudioBuffer<float> audio (2, 64);
        // Seeded from the input's size, so replaying a saved input produces the same noise.
        juce::Random random ((juce::int64) size);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                audio.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

        juce::MidiBuffer midi;
        processor.processBlock (audio, midi);

        // The finiteness test catches NaN, for which the comparison with 0.98 is false.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                if (const float y = audio.getSample (c, i); ! std::isfinite (y) || std::abs (y) >= 0.98f)
                    return "output sample " + juce::String (y) + " after loading " + after.text();

        // Saving again gives a block that loads back to the same values.
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        // Moves the parameters away from the loaded values first; otherwise a reload that did
        // nothing would still appear to match.
        setBaseline (processor);
        processor.setStateInformation (saved.getData(), (int) saved.getSize());
        const Values reloaded (processor);

        if (! reloaded.sameBitsAs (after))
            return "saving and loading again changed " + after.text() + " into " + reloaded.text();

        return {};
    }

    //==============================================================================
    juce::String checkSignUpMarker (const std::uint8_t* data, std::size_t size)
    {
        const auto marker = scratchFolder().getChildFile ("signup").getChildFile ("Brivox.signup");
        marker.getParentDirectory().createDirectory();

        {
            // Written in place (the framework's replaceWithData would delete the file for no bytes).
            juce::FileOutputStream out (marker);

            // The stream opens an existing file at its end, so it returns to 0 and truncates to
            // drop the previous input's bytes. The enclosing scope then closes the stream, which
            // flushes it before SignUpState reads the file.
            if (! out.openedOk() || ! out.setPosition (0) || out.truncate().failed() || (size > 0 && ! out.write (data, size)))
                return "could not write the scratch marker";
        }

        // Compared only for a rise, so threads already running do not count against this input.
        const int threadsBefore = SignUpSender::getNumLiveSendThreads();
        juce::String email;
        bool valid = false;

        {
            // The inner scope destroys the state before the checks below, so the file comparison
            // also covers whatever its destructor does.
            SignUpState state (marker);
            email = state.email;
            valid = state.hasValidEmail.load();
        }

        if (SignUpSender::getNumLiveSendThreads() > threadsBefore)
            return "reading a marker started a send while sending is off";

        if (valid != isValidEmail (email))
            return "hasValidEmail is " + juce::String (valid ? "true" : "false") + " for the address \"" + email + "\"";

        juce::MemoryBlock after;

        // The size test spares memcmp a possibly null pointer when the input is empty.
        if (! marker.loadFileAsData (after) || after.getSize() != size || (size > 0 && std::memcmp (after.getData(), data, size) != 0))
            return "reading the marker changed the file";

        return {};
    }

    //==============================================================================
    juce::String checkRenderArguments (const std::uint8_t* data, std::size_t size)
    {
        // The command line as the renderer's main makes it from argv: one UTF-8 string per argument.
        juce::StringArray args;
        std::size_t start = 0;

        // Runs one step past the end so that the last argument needs no terminator: "a", zero, "b"
        // gives two arguments, and "a", zero gives "a" and an empty one. Empty input gives none.
        // Testing i == size first avoids reading beyond the data.
        for (std::size_t i = 0; size > 0 && i <= size; ++i)
        {
            if (i == size || data[i] == 0)
            {
                const auto* text = reinterpret_cast<const char*> (data + start);
                const int length = (int) (i - start);

                // The renderer's main refuses an argument that is not UTF-8 before it parses anything.
                if (! isWellFormedUtf8 (text, length))
                    return {};

                args.add (juce::String::fromUTF8 (text, length));
                start = i + 1;
            }
        }

        RenderOptions options;
        juce::String error;
        const bool parsed = parseRenderOptions (args, options, error);

        RenderOptions again;
        juce::String errorAgain;

        // A second parse into fresh options shows up anything the parser carries over from one
        // call to the next; the outcome and the message are compared, not the options.
        if (parseRenderOptions (args, again, errorAgain) != parsed || errorAgain != error)
            return "parsing the same arguments twice gave different outcomes";

        if (! parsed)
        {
            if (error.isEmpty())
                return "failed without an error message";

            if (error.containsAnyOf ("\r\n"))
                return "the error is not one line: " + error.replace ("\n", "\\n").replace ("\r", "\\r");

            return {};
        }

        if (error.isNotEmpty())
            return "succeeded with an error message: " + error;

        using Mode = RenderOptions::Mode;

        // These modes end the check here, so the ranges below are not demanded of them.
        if (options.mode == Mode::help || options.mode == Mode::version)
            return {};

        auto bad = [] (double x, double lo, double hi) { return ! std::isfinite (x) || x < lo || x > hi; };

        if (options.roll < 1 || options.roll > 9999)
            return "roll " + juce::String (options.roll);
        if (bad (options.wild, 0.0, 1.0))
            return "wild " + juce::String (options.wild);

        for (const auto& change : options.changes)
        {
            if (! std::isfinite (change.time) || change.time < 0.0)
                return "change time " + juce::String (change.time);

            const auto& p = change.parameter;
            // Names other than out and roll get 0 to 1; an unknown name gets it too but is refused
            // by the next test whatever its value.
            const double lo = p == "out" ? -24.0 : (p == "roll" ? 1.0 : 0.0);
            const double hi = p == "out" ? 12.0 : (p == "roll" ? 9999.0 : 1.0);

            if ((p != "roll" && p != "wild" && p != "mix" && p != "out" && p != "twin") || bad (change.value, lo, hi))
                return "change " + change.text;
        }

        if (options.mode == Mode::find)
        {
            if (options.findOn.empty() && options.findOff.empty())
                return "find without effects";

            for (const auto* list : { &options.findOn, &options.findOff })
                for (int index : *list)
                    if (index < 0 || index > 11)
                        return "find effect " + juce::String (index);

            // An effect in both lists could never be satisfied by any roll.
            for (int index : options.findOn)
                if (std::find (options.findOff.begin(), options.findOff.end(), index) != options.findOff.end())
                    return "find effect " + juce::String (index) + " both on and off";

            return options.limit < 0 || options.limit > 9999 ? "limit " + juce::String (options.limit) : juce::String();
        }

        if (options.mode == Mode::describe)
            return {};

        // Batch and render both continue to the audio and format checks below; the other modes
        // have returned by now.
        if (options.mode == Mode::batch)
        {
            if (options.rolls.empty() || options.jobs < 0 || options.jobs > 256)
                return "batch of " + juce::String ((int) options.rolls.size()) + " rolls, jobs " + juce::String (options.jobs);

            for (int roll : options.rolls)
                if (roll < 1 || roll > 9999)
                    return "batch roll " + juce::String (roll);
        }
        else if (options.mode != Mode::render)
        {
            return "unknown mode";
        }

        if (bad (options.mix, 0.0, 1.0))
            return "mix " + juce::String (options.mix);
        if (bad (options.outputDb, -24.0, 12.0))
            return "out " + juce::String (options.outputDb);
        // The lower end is exclusive: bad alone would let exactly 20 through, so the second test
        // refuses it, while 999 is allowed.
        if (bad (options.bpm, 20.0, 999.0) || options.bpm <= 20.0)
            return "bpm " + juce::String (options.bpm);
        if (options.blockSize < 1 || options.blockSize > 65536)
            return "block " + juce::String (options.blockSize);
        if (bad (options.tailSeconds, 0.0, 600.0))
            return "tail " + juce::String (options.tailSeconds);
        if (options.bits != 16 && options.bits != 24 && options.bits != 32)
            return "bits " + juce::String (options.bits);

        // The output's format, and the options that must fit it: no float outside WAV, no depth for Ogg Vorbis.
        const auto format = options.outputFormat;

        if (format != OutputFormat::wav && format != OutputFormat::aiff && format != OutputFormat::flac && format != OutputFormat::ogg)
            return "output format " + juce::String ((int) format);
        // WAV is the format where 32 is plainly accepted; Ogg is covered by the next rule, which
        // looks at whether a depth was given at all.
        if (options.bits == 32 && (format == OutputFormat::aiff || format == OutputFormat::flac))
            return "32-bit float in " + outputFormatName (format);
        if (options.bitsGiven && format == OutputFormat::ogg)
            return "bits given for Ogg Vorbis";
        if (options.quality < 0 || options.quality > 10)
            return "quality " + juce::String (options.quality);

        return {};
    }
}
