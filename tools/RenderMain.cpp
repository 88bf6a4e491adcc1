// brivox-render: runs an audio file through one Brivox roll, or prints what a roll holds.

#include "RenderOptions.h"

#include "chain/EffectChain.h"
#include "plugin/BrivoxProcessor.h"
#include "roll/ChainDescription.h"
#include "roll/Roll.h"
#include "plugin/Utf8Check.h"
#include "signup/SignUpState.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "RenderInput.h"
#include "RenderOutput.h"
#include "TemporaryFiles.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#if JUCE_WINDOWS
 #include <io.h>
 // The Windows runtime has these two calls under names with an underscore; with the macros,
 // Progress can use one spelling everywhere.
 #define isatty _isatty
 #define fileno _fileno
#else
 #include <unistd.h>
#endif

using namespace brivox;

namespace
{
    // The exit status for a bad command line, input or output. A status of 1 is kept for a search
    // without a match and for a batch in which some roll failed.
    constexpr int badInput = 2;

    // Returns the exit status so that a caller can report and leave in one statement.
    int failWith (const juce::String& message)
    {
        std::fprintf (stderr, "brivox-render: %s\n", message.toRawUTF8());
        return badInput;
    }

    /** A host tempo that never changes, as a play head. */
    class FixedTempo : public juce::AudioPlayHead
    {
    public:
        explicit FixedTempo (double bpmToReport) : bpm (bpmToReport) {}

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm);
            info.setTimeInSamples (samplePosition);
            info.setIsPlaying (true);
            return info;
        }

        // The render sets this before each call of processBlock, so the processor sees the
        // position of the first sample it is about to get.
        juce::int64 samplePosition = 0;

    private:
        double bpm;
    };

    /** Shortest text that reads back to the same float. */
    juce::String floatText (float value)
    {
        char text[32];

        // Nine significant digits are enough to bring back any finite float, so the loop ends with
        // a usable text even if the shorter ones fail. 0.1f is done at the first try, as "0.1".
        for (int digits = 6; digits <= 9; ++digits)
        {
            std::snprintf (text, sizeof (text), "%.*g", digits, (double) value);

            if (std::strtof (text, nullptr) == value)
                break;
        }

        return text;
    }

    // Builds the object by hand on one line, with the fields in the order they are added. The keys
    // are not escaped, so they must be plain names; the phrases go through the JSON writer. jsonAt
    // in describe relies on the text starting with a brace and then the first field.
    juce::String describeJson (int rollNumber, float wild, bool twin, const Roll& roll)
    {
        juce::StringArray fields;
        auto add = [&fields] (const char* name, const juce::String& value) { fields.add ("\"" + juce::String (name) + "\": " + value); };
        auto addFloat = [&add] (const char* name, float value) { add (name, floatText (value)); };
        auto addInt = [&add] (const char* name, int value) { add (name, juce::String (value)); };
        auto addBool = [&add] (const char* name, bool value) { add (name, value ? "true" : "false"); };

        addInt ("roll", rollNumber);
        addFloat ("wild", wild);
        addBool ("twin", twin);

        juce::StringArray enabled;
        for (auto on : roll.enabled)
            enabled.add (on ? "true" : "false");
        add ("enabled", "[" + enabled.joinIntoString (", ") + "]");

        juce::StringArray phrases;
        // Effects that are off get a phrase too, so that a phrase's place in the array is the
        // effect's index, as in "enabled".
        for (int i = 0; i < numEffects; ++i)
            phrases.add (juce::JSON::toString (describeEffect (roll, i)));
        add ("phrases", "[" + phrases.joinIntoString (", ") + "]");

        // The values are written whether or not their effect is on; a reader has to look at
        // "enabled" to know which ones are heard.
        addInt ("filterType", roll.filterType);
        addFloat ("filterCutoff", roll.filterCutoff);
        addFloat ("filterResonance", roll.filterResonance);
        addFloat ("filterSweepOctaves", roll.filterSweepOctaves);
        addFloat ("filterSweepBeats", roll.filterSweepBeats);
        addFloat ("driveAmount", roll.driveAmount);
        addInt ("crushFactor", roll.crushFactor);
        addFloat ("chorusRate", roll.chorusRate);
        addFloat ("chorusDepth", roll.chorusDepth);
        addFloat ("chorusMix", roll.chorusMix);
        addInt ("echoTimeIndex", roll.echoTimeIndex);
        addFloat ("echoFeedback", roll.echoFeedback);
        addFloat ("echoLevel", roll.echoLevel);
        addBool ("echoPingPong", roll.echoPingPong);
        addFloat ("spaceSize", roll.spaceSize);
        addFloat ("spaceDamping", roll.spaceDamping);
        addFloat ("spaceAmount", roll.spaceAmount);
        addInt ("pulseRateIndex", roll.pulseRateIndex);
        addFloat ("pulseDepth", roll.pulseDepth);
        addFloat ("pulseCurve", roll.pulseCurve);
        addFloat ("phaserRate", roll.phaserRate);
        addFloat ("phaserDepth", roll.phaserDepth);
        addFloat ("phaserCentre", roll.phaserCentre);
        addFloat ("phaserFeedback", roll.phaserFeedback);
        addFloat ("phaserMix", roll.phaserMix);
        addFloat ("flangeRate", roll.flangeRate);
        addFloat ("flangeDepth", roll.flangeDepth);
        addFloat ("flangeDelayMs", roll.flangeDelayMs);
        addFloat ("flangeFeedback", roll.flangeFeedback);
        addFloat ("flangeMix", roll.flangeMix);
        addFloat ("ringFreq", roll.ringFreq);
        addFloat ("ringDepth", roll.ringDepth);
        addFloat ("panBeats", roll.panBeats);
        addFloat ("panWidth", roll.panWidth);
        addFloat ("tapeWobble", roll.tapeWobble);
        addFloat ("tapeWarmth", roll.tapeWarmth);
        addFloat ("tapeTone", roll.tapeTone);
        addInt ("stutterSliceIndex", roll.stutterSliceIndex);
        addInt ("stutterEveryBeats", roll.stutterEveryBeats);

        return "{" + fields.joinIntoString (", ") + "}";
    }

    juce::String chainText (int rollNumber, float wild, bool twin, const Roll& roll)
    {
        juce::String text;
        text << "Roll " << rollNumber << ", WILD " << floatText (wild) << ", TWIN " << (twin ? "on" : "off") << "\n";

        // Counts only the effects that are on, in the order the chain runs them. If the first and
        // third in processingOrder are on, they are numbered 1 and 2.
        int place = 0;

        for (auto id : EffectChain::processingOrder)
            if (roll.isOn (id))
                text << juce::String (++place).paddedLeft (' ', 2) << ". "
                     << juce::String (effectName (id)).paddedRight (' ', 9) << describeEffect (roll, toIndex (id)) << "\n";

        return text;
    }

    juce::String secondsText (double seconds)
    {
        char text[32];
        // %g drops trailing zeros, so one and a half seconds is "1.5" and the start is "0".
        std::snprintf (text, sizeof (text), "%.10g", seconds);
        return text;
    }

    /** The parameter values of a render or a description as they stand at one moment. */
    struct Settings
    {
        int roll;
        float wild, mix, outputDb;
        bool twin;

        explicit Settings (const RenderOptions& options)
            : roll (options.roll), wild (options.wild), mix (options.mix), outputDb (options.outputDb), twin (options.twin) {}

        /** Returns whether the change alters the chain (roll, WILD or TWIN). */
        bool apply (const ParameterChange& change)
        {
            // Changes carry their value as a float whatever the parameter: a roll number is cut to
            // an int, and twin is on above 0.5. A name not listed here changes nothing.
            if (change.parameter == "roll")      roll = (int) change.value;
            else if (change.parameter == "wild") wild = change.value;
            else if (change.parameter == "mix")  mix = change.value;
            else if (change.parameter == "out")  outputDb = change.value;
            else if (change.parameter == "twin") twin = change.value > 0.5f;

            // mix and out are left out because makeRoll does not take them: the chain would print
            // the same before and after.
            return change.parameter == "roll" || change.parameter == "wild" || change.parameter == "twin";
        }
    };

    /** The changes of --at in time order; changes at the same moment keep their command-line order. */
    std::vector<ParameterChange> changesInTimeOrder (const RenderOptions& options)
    {
        auto changes = options.changes;
        // Both sides are turned into seconds at the same tempo before they are compared. A plain
        // sort could swap two changes of one parameter at one moment, and then the wrong one would
        // win.
        std::stable_sort (changes.begin(), changes.end(), [&options] (const ParameterChange& a, const ParameterChange& b)
                          { return a.secondsAt (options.bpm) < b.secondsAt (options.bpm); });
        return changes;
    }

    /** --describe: the chain, and with --at every moment that changes something, in time order. */
    int describe (const RenderOptions& options)
    {
        Settings settings (options);
        const auto changes = changesInTimeOrder (options);

        // Holds settings by reference, so each call describes the values as the loop below has
        // left them at that point.
        auto jsonAt = [&settings] (double seconds)
        {
            const auto roll = makeRoll (settings.roll, settings.wild, settings.twin);
            // substring (1) takes the opening brace off the roll's object, so that time, mix and
            // out can go in front of its fields within one object.
            return "{\"time\": " + secondsText (seconds) + ", \"mix\": " + floatText (settings.mix) + ", \"out\": "
                   + floatText (settings.outputDb) + ", " + describeJson (settings.roll, settings.wild, settings.twin, roll).substring (1);
        };

        // Without --at the JSON is a single object; with it, an array with one object per moment.
        // A program that reads the output has to expect both shapes.
        if (changes.empty())
        {
            const auto roll = makeRoll (options.roll, options.wild, options.twin);
            const auto text = options.json ? describeJson (options.roll, options.wild, options.twin, roll) + "\n"
                                           : chainText (options.roll, options.wild, options.twin, roll);
            std::fputs (text.toRawUTF8(), stdout);
            return 0;
        }

        juce::StringArray moments;
        juce::String text = chainText (settings.roll, settings.wild, settings.twin, makeRoll (settings.roll, settings.wild, settings.twin));
        // The starting state is a moment of its own. A change at 0 seconds therefore gives a
        // second entry with time 0, which holds the values after the change.
        moments.add (jsonAt (0.0));

        // The inner loop moves i past all the changes of one moment. It takes at least one each
        // time, since changes[i] has the very time it is compared with, so the outer loop always
        // gets on.
        for (size_t i = 0; i < changes.size();)
        {
            const double seconds = changes[i].secondsAt (options.bpm);
            juce::StringArray what;
            bool chainChanged = false;

            for (; i < changes.size() && changes[i].secondsAt (options.bpm) == seconds; ++i)
            {
                // apply has to stand on the left: with chainChanged first, the || would skip the
                // call once the flag is set, and later changes of the same moment would be lost.
                chainChanged = settings.apply (changes[i]) || chainChanged;
                // The part up to the first space is dropped, as the heading already gives the
                // moment.
                what.add (changes[i].text.fromFirstOccurrenceOf (" ", false, false));
            }

            text << "\nAt " << secondsText (seconds) << " s: " << what.joinIntoString (", ") << "\n";

            // The chain is printed again only if it differs, while the JSON gets an entry for
            // every moment, including those that touch just mix or out.
            if (chainChanged)
                text << chainText (settings.roll, settings.wild, settings.twin, makeRoll (settings.roll, settings.wild, settings.twin));

            moments.add (jsonAt (seconds));
        }

        if (options.json)
            text = "[" + moments.joinIntoString (", ") + "]\n";

        std::fputs (text.toRawUTF8(), stdout);
        return 0;
    }

    /** --find: every roll whose chain has the named effects on and the minus-named ones off. */
    int find (const RenderOptions& options)
    {
        juce::StringArray lines;

        // A limit of 0 means no limit. Otherwise the search stops as soon as that many rolls are
        // found, so they are the lowest numbers that match.
        for (int n = 1; n <= 9999 && (options.limit == 0 || lines.size() < options.limit); ++n)
        {
            const auto roll = makeRoll (n, options.wild, options.twin);
            // An empty list passes its test: with only minus-named effects the first condition
            // holds for every roll, and the second alone decides.
            const bool matches = std::all_of (options.findOn.begin(), options.findOn.end(), [&roll] (int i) { return roll.enabled[(size_t) i]; })
                              && std::none_of (options.findOff.begin(), options.findOff.end(), [&roll] (int i) { return roll.enabled[(size_t) i]; });

            if (! matches)
                continue;

            juce::StringArray chain;

            for (auto id : EffectChain::processingOrder)
            {
                if (! roll.isOn (id))
                    continue;

                if (options.json)
                    chain.add ("{\"effect\": " + juce::JSON::toString (effectName (id)) + ", \"phrase\": "
                               + juce::JSON::toString (describeEffect (roll, toIndex (id))) + "}");
                else
                    chain.add (juce::String (effectName (id)) + " " + describeEffect (roll, toIndex (id)));
            }

            lines.add (options.json ? "{\"roll\": " + juce::String (n) + ", \"chain\": [" + chain.joinIntoString (", ") + "]}"
                                    : juce::String (n).paddedLeft (' ', 4) + "  " + chain.joinIntoString ("; "));
        }

        // Without a match the JSON is still a valid empty array, while the plain text is nothing
        // at all, not even an empty line.
        const auto text = options.json ? "[" + lines.joinIntoString (",\n ") + "]\n"
                                       : lines.joinIntoString ("\n") + (lines.isEmpty() ? "" : "\n");
        std::fputs (text.toRawUTF8(), stdout);

        if (lines.isEmpty())
        {
            // Said on standard error, so that a program reading the results from standard output
            // does not take it for one.
            std::fprintf (stderr, "brivox-render: no roll matches\n");
            return 1;
        }

        return 0;
    }

    void setParameter (BrivoxProcessor& processor, const juce::String& id, float value)
    {
        // The values used here are in the parameter's own units, but a host sets parameters
        // between 0 and 1, so the parameter's range converts them. An id the processor does not
        // have is passed over.
        if (auto* parameter = processor.parameters.getParameter (id))
            parameter->setValueNotifyingHost (processor.parameters.getParameterRange (id).convertTo0to1 (value));
    }

    std::mutex& standardErrorLock()
    {
        // One lock for the bar and the messages of the batch workers, so that they do not write
        // into each other's lines. As a local static it is made at first use, which is safe from
        // several threads.
        static std::mutex lock;
        return lock;
    }

    /** Draws a bar on standard error, at most ten times a second, once a render has run for a second,
        only when standard error is a terminal. A total below 0 (not known) draws nothing. */
    class Progress
    {
    public:
        explicit Progress (juce::int64 totalFrames) : total (totalFrames) {}

        void update (juce::int64 done)
        {
            if (! onTerminal || total <= 0)
                return;

            const auto now = juce::Time::getMillisecondCounter();

            // The differences are unsigned, so they stay right when the millisecond counter wraps
            // round to 0.
            if (now - started < 1000 || now - lastDrawn < 100)
                return;

            lastDrawn = now;
            // Capped at 100. At half of the total this is 50, which fills 50 * 40 / 100 = 20 of
            // the bar's 40 places.
            const int percent = (int) juce::jmin ((juce::int64) 100, 100 * done / total);
            const int filled = percent * 40 / 100;
            const std::lock_guard<std::mutex> guard (standardErrorLock());
            // The carriage return goes back to the start of the line without a new one, so each
            // drawing covers the last. All drawings have the same width, and nothing is left over
            // from an earlier one.
            std::fprintf (stderr, "\r[%s%s] %3d%%", juce::String::repeatedString ("#", filled).toRawUTF8(),
                          juce::String::repeatedString (" ", 40 - filled).toRawUTF8(), percent);
            shown = true;
        }

        void finish()
        {
            if (shown)
            {
                const std::lock_guard<std::mutex> guard (standardErrorLock());
                // The bar is 47 characters wide (two brackets, 40 places, a space, three digits
                // and the percent sign), so 48 spaces wipe it. The last return leaves the cursor
                // at the start for a message.
                std::fprintf (stderr, "\r%s\r", juce::String::repeatedString (" ", 48).toRawUTF8());
                shown = false;
            }
        }

    private:
        juce::int64 total;
        bool onTerminal = isatty (fileno (stderr)) != 0;
        juce::uint32 started = juce::Time::getMillisecondCounter();
        juce::uint32 lastDrawn = 0;
        bool shown = false;
    };

    /** A parameter change at the sample where it applies. */
    struct TimedChange
    {
        juce::int64 sample;
        ParameterChange change;
    };

    /** The error for a change that would never be heard. */
    juce::String pastTheEnd (const ParameterChange& change, double sampleRate, juce::int64 totalFrames)
    {
        return "--at " + change.text + ": the render ends at " + secondsText ((double) totalFrames / sampleRate)
               + " s (sample " + juce::String (totalFrames) + ")";
    }

    /** The changes at their samples: the sample nearest each moment. A change at or after the end of a render
        whose length is known is refused, since it would never be heard; for a stream, whose end comes only
        with it, the render says so when it gets there. */
    bool placeChanges (const RenderOptions& options, double sampleRate, juce::int64 totalFrames,
                       std::vector<TimedChange>& placed, juce::String& error)
    {
        // Going through the changes in time order leaves placed sorted by sample, which the render
        // loop needs: it looks only at the next change, and an earlier one behind it would come
        // late.
        for (const auto& change : changesInTimeOrder (options))
        {
            // 0.5 s at 44100 Hz is sample 22050; 0.00001 s is 0.441 samples and rounds to 0.
            const auto sample = (juce::int64) std::llround (change.secondsAt (options.bpm) * sampleRate);

            // The last sample is totalFrames - 1, so a change at exactly totalFrames is already
            // too late.
            if (totalFrames >= 0 && sample >= totalFrames)
            {
                error = pastTheEnd (change, sampleRate, totalFrames);
                return false;
            }

            placed.push_back ({ sample, change });
        }

        return true;
    }

    std::mutex& processorLock()
    {
        static std::mutex lock;
        return lock;
    }

    /** Renders the input through one roll into outputPath. Returns 0, or 2 with a one-line error. framesDone
        counts the rendered frames for a progress bar; warning, when given, gets the input's warning (an input
        that ends early). */
    int renderOne (const RenderOptions& options, int rollNumber, const juce::String& outputPath,
                   std::atomic<juce::int64>& framesDone, juce::String& error,
                   std::atomic<juce::int64>* knownTotal = nullptr, juce::String* warning = nullptr)
    {
        // Every call opens an input of its own, so batch workers share no read position. It is
        // opened before the output, so an input that cannot be read is refused before the output
        // is touched.
        auto input = RenderInput::open (options.inputPath, error);

        if (input == nullptr)
            return badInput;

        auto output = RenderOutput::resolve (outputPath, options.outputFormat, error);

        if (output == nullptr)
            return badInput;

        const int numChannels = input->getNumChannels();
        const double sampleRate = input->getSampleRate();
        const auto tailFrames = (juce::int64) std::llround (options.tailSeconds * sampleRate);
        juce::int64 inputLength = input->getLength();
        // The tail is added to the input: 10 s with a tail of 2 s at 48000 Hz makes 480000 + 96000
        // frames. The length of a stream stays -1 until its end is reached.
        juce::int64 totalLength = inputLength >= 0 ? inputLength + tailFrames : -1;
        std::vector<TimedChange> changes;

        // Comes before output->start, so that a change that is refused does not leave an output
        // begun.
        if (! placeChanges (options, sampleRate, totalLength, changes, error))
            return badInput;

        if (knownTotal != nullptr)
            knownTotal->store (totalLength);

        if (! output->start (sampleRate, numChannels, options.bits, options.quality, totalLength, error))
            return badInput;

        std::unique_ptr<juce::AudioProcessor> plugin;
        BrivoxProcessor* processor = nullptr;
        // The processor keeps a pointer to this play head, so it must outlive the processor's use
        // of it. The explicit plugin.reset below sees to that, as locals on their own would go in
        // the opposite order.
        FixedTempo playHead (options.bpm);

        {
            // The parameter trees of processors made side by side share the framework's timer thread.
            const std::lock_guard<std::mutex> guard (processorLock());
            plugin.reset (createPluginFilter());
            processor = dynamic_cast<BrivoxProcessor*> (plugin.get());
            jassert (processor != nullptr);

            // Input and output get the same layout as the file, so that processBlock can work in
            // place on one buffer.
            const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);
            processor->setBusesLayout (layout);

            // The roll comes from the argument, not from options.roll, because a batch calls this
            // with the same options for every roll. The starting values are in place before
            // prepareToPlay, so the processor prepares with them.
            setParameter (*processor, "roll", (float) rollNumber);
            setParameter (*processor, "wild", options.wild);
            setParameter (*processor, "mix", options.mix);
            setParameter (*processor, "out", options.outputDb);
            setParameter (*processor, "twin", options.twin ? 1.0f : 0.0f);

            processor->setPlayHead (&playHead);
            // The processor must know its rate and block size before prepareToPlay, which may ask
            // for them.
            processor->setRateAndBufferSizeDetails (sampleRate, options.blockSize);
            processor->prepareToPlay (sampleRate, options.blockSize);
        }

        juce::AudioBuffer<float> buffer (numChannels, options.blockSize);
        juce::MidiBuffer midi;
        size_t nextChange = 0;
        bool ok = true;

        // One host block of blockSize samples after another, as a host plays the file; a block is split at
        // the sample of a change, so that the change applies exactly there.
        auto processRange = [&] (juce::int64 blockStart, int from, int count)
        {
            // A view into buffer without a copy: what processBlock writes to part lands in buffer,
            // from where the whole block is written out later.
            juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), numChannels, from, count);
            playHead.samplePosition = blockStart + from;
            processor->processBlock (part, midi);
        };

        // totalLength is tested afresh each time round, since a stream starts with -1 and gets its
        // real length inside the loop.
        for (juce::int64 position = 0; ok && (totalLength < 0 || position < totalLength);)
        {
            int length = totalLength >= 0 ? (int) juce::jmin ((juce::int64) options.blockSize, totalLength - position) : options.blockSize;
            // Cleared for each block, so that frames the input does not fill are silence: the rest
            // of its last block, and the whole tail.
            buffer.clear();

            if (inputLength < 0 || position < inputLength)
            {
                // Near the end the block is longer than the input. With 1000 input frames, a tail
                // of 100 and blocks of 512, the second block has 512 frames, of which 488 are read
                // and 24 are tail.
                const int wanted = inputLength >= 0 ? (int) juce::jmin ((juce::int64) length, inputLength - position) : length;
                const int got = input->readNext (buffer, wanted);

                if (got < 0)
                {
                    error = input->getReadError();
                    ok = false;
                    break;
                }

                if (inputLength < 0 && got < wanted)
                {
                    // The stream has ended: now the render's length is known.
                    inputLength = position + got;
                    // At position 1024 with 200 frames got, a tail of 100 and blocks of 512, the
                    // input is 1224 frames long, the render 1324, and this block shrinks to 300.
                    totalLength = inputLength + tailFrames;
                    length = (int) juce::jmin ((juce::int64) options.blockSize, totalLength - position);

                    // The stream ended exactly at a block's edge and there is no tail, so nothing
                    // is left to process or write. ok stays true, as this is a normal end.
                    if (length <= 0)
                        break;
                }
            }

            int from = 0;

            // Takes the changes that fall inside this block. One at sample 1124 in a block that
            // starts at 1024 gives at = 100: the first 100 samples run with the old value, the
            // others with the new one.
            while (nextChange < changes.size() && changes[nextChange].sample < position + length)
            {
                const auto at = (int) (changes[nextChange].sample - position);

                // False for a change at the very start of a block and for a second change at the
                // same sample, so no empty part is processed.
                if (at > from)
                {
                    processRange (position, from, at - from);
                    from = at;
                }

                const auto& change = changes[nextChange++].change;
                setParameter (*processor, change.parameter, change.value);
            }

            if (from < length)
                processRange (position, from, length - from);

            // A failed write sets error and ends the loop by way of ok, so that the clean-up below
            // still runs.
            ok = output->write (buffer, length, error);
            position += length;
            // In a batch all the workers add to the same counter, so the bar shows the progress of
            // the rolls together.
            framesDone += length;
        }

        {
            const std::lock_guard<std::mutex> guard (processorLock());
            processor->releaseResources();
            plugin.reset();
        }

        juce::String finishError;

        // finish stands first, so it is called after a failed render too and is told through ok
        // how the render went. Its own error is kept apart, so as not to overwrite an earlier one.
        if (! output->finish (ok, finishError) || ! ok)
        {
            // The first thing that went wrong is the one to tell: a read, a write, or the finishing itself.
            if (error.isEmpty())
                error = finishError.isNotEmpty() ? finishError : "rendering " + options.inputPath + " stopped before its end";

            return badInput;
        }

        // A stream's changes past its end are known to be so only now; the render itself is whole and kept.
        if (nextChange < changes.size())
        {
            error = pastTheEnd (changes[nextChange].change, sampleRate, totalLength);
            return badInput;
        }

        // Asked after the last read, because only then is it known how many frames a stream held.
        if (warning != nullptr)
            *warning = input->getWarning();

        return 0;
    }

    int render (const RenderOptions& options)
    {
        std::atomic<juce::int64> framesDone { 0 };
        juce::String error, warning;
        int result = 0;

        {
            // The render runs beside the bar, which learns the length once the input is open.
            std::atomic<juce::int64> total { -1 };
            std::atomic<bool> done { false };
            std::unique_ptr<Progress> progress;

            std::thread worker ([&]
            {
                // result, error and warning belong to the worker until it is joined, so the loop
                // below looks only at the atomics.
                result = renderOne (options, options.roll, options.outputPath, framesDone, error, &total, &warning);
                done = true;
            });

            while (! done)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (20));

                // The bar waits for a length above 0. A stream reports -1 and so gets no bar.
                if (progress == nullptr && total.load() > 0)
                    progress = std::make_unique<Progress> (total.load());

                if (progress != nullptr)
                    progress->update (framesDone.load());
            }

            // done ends the polling, but the thread must still be joined before its results are
            // read and before it goes out of scope.
            worker.join();

            if (progress != nullptr)
                progress->finish();
        }

        if (result != 0)
            return failWith (error);

        if (warning.isNotEmpty())
            std::fprintf (stderr, "brivox-render: warning: %s\n", warning.toRawUTF8());

        return 0;
    }

    /** --rolls: every roll of the list into the folder, several at a time. */
    int renderBatch (const RenderOptions& options)
    {
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (options.outputPath);

        if (folder.exists() && ! folder.isDirectory())
            return failWith ("cannot write into " + options.outputPath + ": it is not a folder");

        if (! folder.isDirectory())
        {
            // Only the last folder of the path is made. With a mistyped parent the render stops
            // here instead of making a tree of folders.
            if (! folder.getParentDirectory().isDirectory())
                return failWith ("cannot write into " + options.outputPath + ": the folder it would be made in does not exist");

            // Another render may make the same folder at the same moment: the folder being there is what counts.
            const auto made = folder.createDirectory();

            if (made.failed() && ! folder.isDirectory())
                return failWith ("cannot write into " + options.outputPath + ": the folder cannot be made ("
                                 + made.getErrorMessage().toLowerCase() + ")");
        }

        // Whatever would fail every roll is said once, before anything is rendered.
        juce::String error;
        auto input = RenderInput::open (options.inputPath, error);

        if (input == nullptr)
            return failWith (error);

        // A pipe can be read once only, while every roll opens the input again from its start.
        if (input->isStream())
            return failWith ("--rolls reads its input once for every roll: " + options.inputPath + " must be a regular file");

        const auto perRoll = input->getLength() + (juce::int64) std::llround (options.tailSeconds * input->getSampleRate());
        std::vector<TimedChange> placed;

        // Only the check counts here, since renderOne places the changes again for itself. Without
        // it, a change past the end would be reported once for each roll.
        if (! placeChanges (options, input->getSampleRate(), perRoll, placed, error))
            return failWith (error);

        // Said here for the whole batch; the workers call renderOne without a place for the
        // warning, so it is not repeated.
        if (const auto warning = input->getWarning(); warning.isNotEmpty())
            std::fprintf (stderr, "brivox-render: warning: %s\n", warning.toRawUTF8());

        input.reset();

        const auto baseName = juce::File::getCurrentWorkingDirectory().getChildFile (options.inputPath).getFileNameWithoutExtension();
        const int cores = (int) juce::jmax (1u, std::thread::hardware_concurrency());
        // hardware_concurrency may return 0 when it cannot tell, hence at least one core above.
        // There are no more workers than rolls: 8 cores and 3 rolls make 3.
        const int jobs = juce::jmin (options.jobs > 0 ? options.jobs : cores, (int) options.rolls.size());

        std::atomic<size_t> nextRoll { 0 };
        std::atomic<juce::int64> framesDone { 0 };
        std::atomic<int> failures { 0 }, running { jobs };
        Progress progress (perRoll * (juce::int64) options.rolls.size());

        auto work = [&]
        {
            // The atomic increment gives each index to exactly one worker, and whoever finishes
            // first takes the next, so long and short renders even out.
            for (auto i = nextRoll++; i < options.rolls.size(); i = nextRoll++)
            {
                const int roll = options.rolls[i];
                // The input song.wav with roll 42 gives song.roll-0042 and the format's extension;
                // the leading zeros keep the files in the order of their rolls.
                const auto name = baseName + ".roll-" + juce::String (roll).paddedLeft ('0', 4) + "." + outputFormatExtension (options.outputFormat);
                const auto path = folder.getChildFile (name).getFullPathName();
                juce::String rollError;

                if (renderOne (options, roll, path, framesDone, rollError) != 0)
                {
                    ++failures;
                    // Wipes the bar so that the message starts on a clear line. It has to come
                    // before the guard: finish takes the same lock, which a thread cannot take
                    // twice. The other rolls go on after a failure.
                    progress.finish();
                    const std::lock_guard<std::mutex> guard (standardErrorLock());
                    std::fprintf (stderr, "brivox-render: roll %d: %s\n", roll, rollError.toRawUTF8());
                }
            }

            --running;
        };

        std::vector<std::thread> workers;

        for (int j = 0; j < jobs; ++j)
            workers.emplace_back (work);

        // The main thread only draws while the workers render; running reaches 0 when the last of
        // them has found no more rolls.
        while (running > 0)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            progress.update (framesDone.load());
        }

        for (auto& worker : workers)
            worker.join();

        progress.finish();
        return failures > 0 ? 1 : 0;
    }
}

// Checks and parses the arguments, then answers the modes that only print text before the
// framework's message objects are made. Only a render or a batch goes on past the switch.
int main (int argc, char* argv[])
{
    // A tool for files: it never posts a sign-up, whatever the user's marker holds.
    SignUpState::setSendingEnabled (false);

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
    {
        // The framework's strings must hold valid UTF-8: they would read past the end of anything else.
        if (! isWellFormedUtf8 (argv[i], (int) std::strlen (argv[i])))
            return failWith ("argument " + juce::String (i) + " is not valid UTF-8");

        args.add (juce::String::fromUTF8 (argv[i]));
    }

    RenderOptions options;
    juce::String error;

    if (! parseRenderOptions (args, options, error))
        return failWith (error);

    switch (options.mode)
    {
        case RenderOptions::Mode::help:
            std::fputs (renderUsage().toRawUTF8(), stdout);
            return 0;

        case RenderOptions::Mode::version:
            std::printf ("brivox-render %s\n", JucePlugin_VersionString);
            return 0;

        case RenderOptions::Mode::describe:
            return describe (options);

        case RenderOptions::Mode::find:
            return find (options);

        case RenderOptions::Mode::render:
        case RenderOptions::Mode::batch:
            break;
    }

    // The processor's parameter tree needs the framework's message loop objects, not a display.
    juce::ScopedJuceInitialiser_GUI framework;
    // In place before any render begins, so that a signal in the middle of one already finds it.
    // The framework object above lives until main returns, and so covers the processors made by
    // the worker threads.
    TemporaryFiles::removeOnSignals();
    return options.mode == RenderOptions::Mode::batch ? renderBatch (options) : render (options);
}
