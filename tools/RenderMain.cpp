// brivox-render: runs an audio file through one Brivox roll, or prints what a roll holds.

#include "RenderOptions.h"

#include "chain/EffectChain.h"
#include "engine/BrivoxProcessor.h"
#include "engine/ChainDescription.h"
#include "engine/Roll.h"
#include "engine/Utf8Check.h"
#include "signup/SignUpState.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{
    constexpr int badInput = 2;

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

        juce::int64 samplePosition = 0;

    private:
        double bpm;
    };

    /** Shortest text that reads back to the same float. */
    juce::String floatText (float value)
    {
        char text[32];

        for (int digits = 6; digits <= 9; ++digits)
        {
            std::snprintf (text, sizeof (text), "%.*g", digits, (double) value);

            if (std::strtof (text, nullptr) == value)
                break;
        }

        return text;
    }

    juce::String describeJson (const RenderOptions& options, const Roll& roll)
    {
        juce::StringArray fields;
        auto add = [&fields] (const char* name, const juce::String& value) { fields.add ("\"" + juce::String (name) + "\": " + value); };
        auto addFloat = [&add] (const char* name, float value) { add (name, floatText (value)); };
        auto addInt = [&add] (const char* name, int value) { add (name, juce::String (value)); };
        auto addBool = [&add] (const char* name, bool value) { add (name, value ? "true" : "false"); };

        addInt ("roll", options.roll);
        addFloat ("wild", options.wild);
        addBool ("twin", options.twin);

        juce::StringArray enabled;
        for (auto on : roll.enabled)
            enabled.add (on ? "true" : "false");
        add ("enabled", "[" + enabled.joinIntoString (", ") + "]");

        juce::StringArray phrases;
        for (int i = 0; i < numEffects; ++i)
            phrases.add (juce::JSON::toString (describeEffect (roll, i)));
        add ("phrases", "[" + phrases.joinIntoString (", ") + "]");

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

    juce::String describeText (const RenderOptions& options, const Roll& roll)
    {
        juce::String text;
        text << "Roll " << options.roll << ", WILD " << floatText (options.wild) << ", TWIN "
             << (options.twin ? "on" : "off") << "\n";

        int place = 0;

        for (auto id : EffectChain::processingOrder)
            if (roll.isOn (id))
                text << juce::String (++place).paddedLeft (' ', 2) << ". "
                     << juce::String (effectName (id)).paddedRight (' ', 9) << describeEffect (roll, toIndex (id)) << "\n";

        return text;
    }

    void setParameter (BrivoxProcessor& processor, const juce::String& id, float value)
    {
        if (auto* parameter = processor.parameters.getParameter (id))
            parameter->setValueNotifyingHost (processor.parameters.getParameterRange (id).convertTo0to1 (value));
    }

    /** Draws a bar on standard error, at most ten times a second, once a render has run for a second. */
    class Progress
    {
    public:
        explicit Progress (juce::int64 totalSamples) : total (juce::jmax ((juce::int64) 1, totalSamples)) {}

        void update (juce::int64 done)
        {
            if (! onTerminal)
                return;

            const auto now = juce::Time::getMillisecondCounter();

            if (now - started < 1000 || now - lastDrawn < 100)
                return;

            lastDrawn = now;
            const int percent = (int) (100 * done / total);
            const int filled = percent * 40 / 100;
            std::fprintf (stderr, "\r[%s%s] %3d%%", juce::String::repeatedString ("#", filled).toRawUTF8(),
                          juce::String::repeatedString (" ", 40 - filled).toRawUTF8(), percent);
            shown = true;
        }

        void finish()
        {
            if (shown)
                std::fprintf (stderr, "\r%s\r", juce::String::repeatedString (" ", 48).toRawUTF8());
        }

    private:
        juce::int64 total;
        bool onTerminal = isatty (fileno (stderr)) != 0;
        juce::uint32 started = juce::Time::getMillisecondCounter();
        juce::uint32 lastDrawn = 0;
        bool shown = false;
    };

    int render (const RenderOptions& options)
    {
        const juce::File input = juce::File::getCurrentWorkingDirectory().getChildFile (options.inputPath);
        const juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile (options.outputPath);

        if (! input.existsAsFile())
            return failWith ("cannot read " + options.inputPath + ": no such file");

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));

        if (reader == nullptr)
            return failWith ("cannot read " + options.inputPath + ": not an audio file in a known format");

        const int numChannels = (int) reader->numChannels;
        const double sampleRate = reader->sampleRate;

        if (numChannels < 1 || numChannels > 2)
            return failWith (options.inputPath + " has " + juce::String (numChannels) + " channels; only mono and stereo are rendered");

        if (! (sampleRate >= 8000.0 && sampleRate <= 768000.0))
            return failWith (options.inputPath + " has an unusable sample rate");

        if (output.isDirectory())
            return failWith ("cannot write " + options.outputPath + ": it is a folder");

        if (! output.getParentDirectory().isDirectory())
            return failWith ("cannot write " + options.outputPath + ": its folder does not exist");

        // Rendered beside the output under another name, and renamed only when complete.
        const auto temporary = output.getSiblingFile ("." + output.getFileName() + ".partial").getNonexistentSibling (false);
        std::unique_ptr<juce::AudioFormatWriter> writer;

        {
            auto stream = temporary.createOutputStream();

            if (stream == nullptr)
                return failWith ("cannot write " + options.outputPath + ": " + "permission denied or disk full");

            // The framework's WAV writer stores 32 bits as floating point.
            juce::WavAudioFormat wav;
            writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, options.bits, {}, 0));

            if (writer != nullptr)
                stream.release();   // the writer owns it now

            if (writer == nullptr)
            {
                temporary.deleteFile();
                return failWith ("cannot write " + options.outputPath + ": the WAV writer refused the format");
            }
        }

        std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
        auto* processor = dynamic_cast<BrivoxProcessor*> (plugin.get());
        jassert (processor != nullptr);

        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor->setBusesLayout (layout);

        setParameter (*processor, "roll", (float) options.roll);
        setParameter (*processor, "wild", options.wild);
        setParameter (*processor, "mix", options.mix);
        setParameter (*processor, "out", options.outputDb);
        setParameter (*processor, "twin", options.twin ? 1.0f : 0.0f);

        FixedTempo playHead (options.bpm);
        processor->setPlayHead (&playHead);
        processor->setRateAndBufferSizeDetails (sampleRate, options.blockSize);
        processor->prepareToPlay (sampleRate, options.blockSize);

        const juce::int64 inputLength = reader->lengthInSamples;
        const juce::int64 totalLength = inputLength + (juce::int64) std::llround (options.tailSeconds * sampleRate);
        juce::AudioBuffer<float> buffer (numChannels, options.blockSize);
        juce::MidiBuffer midi;
        Progress progress (totalLength);
        bool ok = true;

        for (juce::int64 position = 0; position < totalLength && ok; position += options.blockSize)
        {
            const int length = (int) juce::jmin ((juce::int64) options.blockSize, totalLength - position);
            buffer.setSize (numChannels, length, false, false, true);
            buffer.clear();

            if (position < inputLength)
            {
                const int fromInput = (int) juce::jmin ((juce::int64) length, inputLength - position);
                ok = reader->read (&buffer, 0, fromInput, position, true, numChannels > 1);
            }

            playHead.samplePosition = position;
            processor->processBlock (buffer, midi);
            ok = ok && writer->writeFromAudioSampleBuffer (buffer, 0, length);
            progress.update (position + length);
        }

        progress.finish();
        processor->releaseResources();
        ok = ok && writer->flush();
        writer.reset();

        if (! ok)
        {
            temporary.deleteFile();
            return failWith ("rendering " + options.inputPath + " failed while reading or writing");
        }

        if (! temporary.moveFileTo (output))
        {
            temporary.deleteFile();
            return failWith ("cannot write " + options.outputPath + ": the finished file could not be moved into place");
        }

        return 0;
    }
}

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
        {
            const auto roll = makeRoll (options.roll, options.wild, options.twin);
            const auto text = options.json ? describeJson (options, roll) + "\n" : describeText (options, roll);
            std::fputs (text.toRawUTF8(), stdout);
            return 0;
        }

        case RenderOptions::Mode::render:
            break;
    }

    // The processor's parameter tree needs the framework's message loop objects, not a display.
    juce::ScopedJuceInitialiser_GUI framework;
    return render (options);
}
