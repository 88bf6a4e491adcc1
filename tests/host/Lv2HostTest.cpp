// The built Brivox.lv2 under Debian's lilv: what hosts read from its data files, and the plug-in running,
// automated through patch messages, given a tempo, saved into and restored from a session's Turtle text, and
// telling the host its parameter values (a host shows only what the plug-in announces on its output port).
// Debian's lv2apply cannot run it (it refuses atom ports, which the framework's LV2 wrapper needs for its
// parameters), so the host here is a small one on the same library.

#include "BundlePath.h"
#include "DryMixCheck.h"
#include "Lv2Host.h"
#include "ThreadWakeUps.h"
#include "plugin/BrivoxProcessor.h"
#include "realtime/RealtimeWatch.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

using namespace brivox;

namespace
{
    const juce::File bundle = brivoxBundlePath ("BRIVOX_LV2_BUNDLE", BRIVOX_LV2_BUNDLE);
    const std::string pluginUri = "urn:quenloft:brivox";
    const std::string parameterPrefix = pluginUri + ":";

    std::string parameterUri (const char* id) { return parameterPrefix + id; }

    /** The tempo of a block: changes every 1024 samples, through values a host sends while playing. */
    float tempoAt (juce::int64 samplePosition)
    {
        const float tempi[] { 90.0f, 174.5f, 20.0f, 20.5f, 140.0f };
        return tempi[(size_t) ((samplePosition / 1024) % 5)];
    }

    class ReferencePlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (bpm);
            return info;
        }

        double bpm = 120.0;
    };

    juce::AudioBuffer<float> makeNoise (int numSamples, juce::int64 seed)
    {
        juce::AudioBuffer<float> noise (2, numSamples);
        juce::Random random (seed);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                noise.setSample (c, i, 0.6f * (random.nextFloat() - 0.5f));

        return noise;
    }

    /** Runs the LV2 instance over the input in blocks, with a time position carrying the tempo in every block. */
    juce::AudioBuffer<float> renderLv2 (Lv2Host::Instance& instance, const juce::AudioBuffer<float>& input, int blockSize)
    {
        juce::AudioBuffer<float> output (2, input.getNumSamples());

        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            const int length = juce::jmin (blockSize, input.getNumSamples() - start);
            const float* in[2] { input.getReadPointer (0, start), input.getReadPointer (1, start) };
            float* out[2] { output.getWritePointer (0, start), output.getWritePointer (1, start) };
            instance.setTempo (tempoAt (start));
            instance.run (in, out, length);
        }

        return output;
    }

    /** The same through the processor built into this program (with the tempo held at 120 if asked). */
    juce::AudioBuffer<float> renderReference (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                              int blockSize, bool changeTempo = true)
    {
        ReferencePlayHead playHead;
        processor.setPlayHead (&playHead);
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;

        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            const int length = juce::jmin (blockSize, output.getNumSamples() - start);
            playHead.bpm = changeTempo ? tempoAt (start) : 120.0;
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, length);
            processor.processBlock (block, midi);
        }

        processor.setPlayHead (nullptr);
        return output;
    }

    int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int i = 0; i < a.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                if (a.getSample (c, i) != b.getSample (c, i))
                    return i;

        return -1;
    }

    bool contains (const std::vector<std::string>& list, const std::string& item)
    {
        return std::find (list.begin(), list.end(), item) != list.end();
    }

    using Report = Lv2Host::Instance::Report;

    /** One parameter's plain value, with its ID. */
    struct IdAndValue
    {
        const char* id;
        float value;
    };

    /** Non-default values for all five parameters, in the plug-in's parameter order. */
    const IdAndValue sessionValues[] { { "roll", 1234.0f }, { "wild", 0.25f }, { "mix", 0.8f }, { "out", -6.0f }, { "twin", 0.0f } };
    const IdAndValue defaultValues[] { { "roll", 7.0f }, { "wild", 0.5f }, { "mix", 1.0f }, { "out", 0.0f }, { "twin", 1.0f } };

    /** Runs one block of silence and returns what the plug-in reported in it. */
    std::vector<Report> runSilence (Lv2Host::Instance& instance, int numSamples = 64)
    {
        juce::AudioBuffer<float> block (2, numSamples);
        block.clear();
        instance.run (block.getArrayOfReadPointers(), block.getArrayOfWritePointers(), numSamples);
        return instance.lastRunReports();
    }

    void setAll (Lv2Host::Instance& instance, const IdAndValue (&values)[5])
    {
        for (const auto& [id, value] : values)
            instance.setParameter (parameterUri (id), value);
    }

    /** The atom type a parameter's values travel in: the type of its rdfs:range. */
    std::string atomTypeOf (const char* id)
    {
        const std::string type = id == std::string ("roll") ? "Int" : id == std::string ("twin") ? "Bool" : "Float";
        return "http://lv2plug.in/ns/ext/atom#" + type;
    }

    /** Expects exactly these values, each reported once, all in the given kind of message and each as an atom of
        its parameter's type. */
    void expectReports (const std::vector<Report>& reports, Report::Message message, const std::vector<IdAndValue>& expected)
    {
        EXPECT_EQ (reports.size(), expected.size());

        for (const auto& [id, value] : expected)
        {
            SCOPED_TRACE (id);
            const auto isForThisId = [&] (const Report& r) { return r.uri == parameterUri (id); };
            ASSERT_EQ (std::count_if (reports.begin(), reports.end(), isForThisId), 1);

            const auto found = std::find_if (reports.begin(), reports.end(), isForThisId);
            EXPECT_EQ (found->message, message);
            EXPECT_NEAR (found->value, value, 1.0e-6);
            EXPECT_EQ (found->type, atomTypeOf (id));
        }
    }

    class Lv2Brivox : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
            host = std::make_unique<Lv2Host> (bundle.getParentDirectory().getFullPathName().toStdString());
        }

        std::unique_ptr<Lv2Host> host;
    };
}

TEST_F (Lv2Brivox, BundleDescribesTheEffectUnderItsStableUri)
{
    EXPECT_EQ (host->pluginUris(), std::vector<std::string> { pluginUri });

    const auto d = host->describe (pluginUri);
    ASSERT_TRUE (d.has_value());
    EXPECT_EQ (d->name, "Brivox");
    EXPECT_EQ (d->authorName, "Quenloft");
    EXPECT_EQ (d->authorHomepage, BRIVOX_COMPANY_WEBSITE);
    EXPECT_EQ (d->authorEmail, std::string ("mailto:") + BRIVOX_COMPANY_EMAIL);   // an address, not a file in the bundle
    EXPECT_EQ (d->version, "2.0.1");
    EXPECT_TRUE (contains (d->extensionData, "http://lv2plug.in/ns/ext/state#interface"));
    EXPECT_TRUE (contains (d->requiredFeatures, "http://lv2plug.in/ns/ext/urid#map"));
    // The processor's one program is its present settings: applying it as a preset would change nothing.
    EXPECT_TRUE (d->presets.empty());

    // Stereo in and out, left and right designated, plus the control atom ports that carry the parameters.
    struct ExpectedPort
    {
        const char* symbol;
        const char* kind;
        const char* direction;
        const char* designation;
    };

    const ExpectedPort ports[] {
        { "audio_in_1", "AudioPort", "InputPort", "http://lv2plug.in/ns/ext/port-groups#left" },
        { "audio_in_2", "AudioPort", "InputPort", "http://lv2plug.in/ns/ext/port-groups#right" },
        { "audio_out_1", "AudioPort", "OutputPort", "http://lv2plug.in/ns/ext/port-groups#left" },
        { "audio_out_2", "AudioPort", "OutputPort", "http://lv2plug.in/ns/ext/port-groups#right" },
        { "in", "AtomPort", "InputPort", "http://lv2plug.in/ns/lv2core#control" },
        { "out", "AtomPort", "OutputPort", "http://lv2plug.in/ns/lv2core#control" },
    };

    ASSERT_GE (d->ports.size(), std::size (ports));

    for (size_t index = 0; index < std::size (ports); ++index)
    {
        const auto& expected = ports[index];
        const auto& port = d->ports[index];
        SCOPED_TRACE (expected.symbol);
        EXPECT_EQ (port.symbol, expected.symbol);
        const auto kindPrefix = std::string (expected.kind == std::string ("AtomPort") ? "http://lv2plug.in/ns/ext/atom#"
                                                                                       : "http://lv2plug.in/ns/lv2core#");
        EXPECT_TRUE (contains (port.classes, kindPrefix + expected.kind));
        EXPECT_TRUE (contains (port.classes, std::string ("http://lv2plug.in/ns/lv2core#") + expected.direction));
        EXPECT_EQ (port.designation, expected.designation);
    }

    // No audio beyond the stereo pair.
    const auto audioPorts = std::count_if (d->ports.begin(), d->ports.end(), [] (const Lv2Host::Port& p)
    {
        return contains (p.classes, "http://lv2plug.in/ns/lv2core#AudioPort");
    });
    EXPECT_EQ (audioPorts, 4);
}

TEST_F (Lv2Brivox, PublishesTheFiveParametersWithTheirRangesAndDefaults)
{
    const auto d = host->describe (pluginUri);
    ASSERT_TRUE (d.has_value());

    struct Expected
    {
        const char* id;
        const char* label;
        float minimum, maximum, defaultValue;
        const char* range;   // rdfs:range, by local name in the atom extension
    };

    // Hosts read a parameter's kind from its range alone: roll steps through whole numbers, so hosts offer
    // only those; twin is a switch (Ardour automates it in steps); the rest are continuous. Port properties
    // belong to ports, and no parameter has any.
    const Expected table[] {
        { "roll", "Roll", 1.0f, 9999.0f, 7.0f, "Int" },
        { "wild", "Wild", 0.0f, 1.0f, 0.5f, "Float" },
        { "mix", "Mix", 0.0f, 1.0f, 1.0f, "Float" },
        { "out", "Output", -24.0f, 12.0f, 0.0f, "Float" },
        { "twin", "Twin dice", 0.0f, 1.0f, 1.0f, "Bool" },
    };

    ASSERT_EQ (d->writableParameters.size(), std::size (table));

    for (const auto& expected : table)
    {
        SCOPED_TRACE (expected.id);
        const auto found = std::find_if (d->writableParameters.begin(), d->writableParameters.end(),
                                         [&] (const Lv2Host::Parameter& p) { return p.uri == parameterUri (expected.id); });
        ASSERT_NE (found, d->writableParameters.end());
        EXPECT_EQ (found->label, expected.label);
        EXPECT_EQ (found->minimum, expected.minimum);
        EXPECT_EQ (found->maximum, expected.maximum);
        EXPECT_EQ (found->defaultValue, expected.defaultValue);
        EXPECT_EQ (found->range, std::string ("http://lv2plug.in/ns/ext/atom#") + expected.range);
        EXPECT_TRUE (found->properties.empty());
    }
}

TEST_F (Lv2Brivox, RendersWhatTheProcessorRendersWithTheHostTempo)
{
    for (const int blockSize : { 1, 37, 512 })
    {
        SCOPED_TRACE ("block " + std::to_string (blockSize));
        auto instance = host->instantiate (pluginUri, 48000.0, 512);
        ASSERT_NE (instance, nullptr);

        std::unique_ptr<juce::AudioProcessor> reference (createPluginFilter());
        reference->setRateAndBufferSizeDetails (48000.0, 512);
        reference->prepareToPlay (48000.0, 512);

        const auto input = makeNoise (blockSize == 1 ? 6000 : 24000, 99);
        const auto fromPlugin = renderLv2 (*instance, input, blockSize);
        const auto expected = renderReference (*reference, input, blockSize);

        EXPECT_GT (fromPlugin.getRMSLevel (0, 0, fromPlugin.getNumSamples()), 0.01f);
        EXPECT_EQ (firstDifference (fromPlugin, expected), -1);

        // The tempo matters for this roll, so matching the reference means the tempo reached the plug-in.
        std::unique_ptr<juce::AudioProcessor> steadyTempo (createPluginFilter());
        steadyTempo->setRateAndBufferSizeDetails (48000.0, 512);
        steadyTempo->prepareToPlay (48000.0, 512);
        EXPECT_NE (firstDifference (expected, renderReference (*steadyTempo, input, blockSize, false)), -1);
    }
}

TEST_F (Lv2Brivox, PatchMessagesSetTheParameters)
{
    // MIX and OUTPUT go to the plug-in as patch messages; its audio ports are a stereo pair only.
    const auto runInstance = [this] (const dryMix::Layout&, const juce::AudioBuffer<float>& input,
                                     juce::AudioBuffer<float>& output)
    {
        auto instance = host->instantiate (pluginUri, dryMix::sampleRate, dryMix::blockSize);
        ASSERT_NE (instance, nullptr);

        instance->setParameter (parameterUri ("mix"), 0.0f);
        instance->setParameter (parameterUri ("out"), -6.0f);
        output = renderLv2 (*instance, input, dryMix::blockSize);
    };

    dryMix::expectOnlyTheOutputGain ({ dryMix::stereoToStereo }, runInstance);
}

TEST_F (Lv2Brivox, SessionStateRestoresInAnotherInstance)
{
    auto first = host->instantiate (pluginUri, 44100.0, 512);
    ASSERT_NE (first, nullptr);

    first->setParameter (parameterUri ("roll"), 1234.0f);
    first->setParameter (parameterUri ("wild"), 0.25f);
    first->setParameter (parameterUri ("mix"), 0.8f);
    first->setParameter (parameterUri ("out"), -6.0f);
    first->setParameter (parameterUri ("twin"), 0.0f);

    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    first->run (block.getArrayOfReadPointers(), block.getArrayOfWritePointers(), 64);

    // The stored property is the processor's own state block, in the framework's base-64 text.
    const auto properties = first->storedProperties();
    const auto stored = properties.find (pluginUri + ":StateString");
    ASSERT_NE (stored, properties.end());
    juce::MemoryBlock state;
    ASSERT_TRUE (state.fromBase64Encoding (juce::String (stored->second)));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Brivox"));

    const std::pair<const char*, double> expectedValues[] {
        { "roll", 1234.0 }, { "wild", 0.25 }, { "mix", 0.8 }, { "out", -6.0 }, { "twin", 0.0 },
    };

    for (const auto& [id, value] : expectedValues)
    {
        SCOPED_TRACE (id);
        auto* child = xml->getChildByAttribute ("id", id);
        ASSERT_NE (child, nullptr);
        EXPECT_NEAR (child->getDoubleAttribute ("value"), value, 1.0e-6);
    }

    // Saved as a session's Turtle text and loaded into a new instance.
    const auto turtle = first->saveStateAsTurtle();
    ASSERT_FALSE (turtle.empty());
    EXPECT_NE (turtle.find ("StateString"), std::string::npos);

    auto second = host->instantiate (pluginUri, 44100.0, 512);
    ASSERT_NE (second, nullptr);
    ASSERT_TRUE (second->restoreStateFromTurtle (turtle));

    // The restored instance reports the values to the host and renders like a processor that was prepared
    // (as activating the instance prepares it) and then given the same block.
    std::unique_ptr<juce::AudioProcessor> reference (createPluginFilter());
    reference->setRateAndBufferSizeDetails (44100.0, 512);
    reference->prepareToPlay (44100.0, 512);
    reference->setStateInformation (state.getData(), (int) state.getSize());

    const auto input = makeNoise (22050, 3);
    const auto restored = renderLv2 (*second, input, 512);
    const auto expected = renderReference (*reference, input, 512);

    for (const auto& [id, value] : expectedValues)
    {
        SCOPED_TRACE (id);
        const auto reported = second->reportedParameters().find (parameterUri (id));
        ASSERT_NE (reported, second->reportedParameters().end());
        EXPECT_NEAR (reported->second, value, 1.0e-6);
    }

    EXPECT_EQ (firstDifference (restored, expected), -1);
}

TEST_F (Lv2Brivox, FirstRunAnnouncesEveryValueAndLaterRunsOnlyChanges)
{
    auto instance = host->instantiate (pluginUri, 48000.0, 512);
    ASSERT_NE (instance, nullptr);

    // A fresh instance: the host must learn the defaults at once (roll 7, not the 0 it starts from).
    expectReports (runSilence (*instance), Report::Message::set, { std::begin (defaultValues), std::end (defaultValues) });

    // Then only what the plug-in changes itself; the host's own patch:Set is not echoed back.
    EXPECT_TRUE (runSilence (*instance).empty());
    instance->setParameter (parameterUri ("mix"), 0.3f);
    EXPECT_TRUE (runSilence (*instance).empty());
}

TEST_F (Lv2Brivox, AnswersPatchGetForOneOrEveryParameter)
{
    // A patch:Get naming a property is answered with a patch:Set of that one; naming none, with a patch:Put of
    // all five; an unknown property gets no answer.
    struct Case
    {
        const char* name;
        std::vector<std::optional<std::string>> requests;
        Report::Message message;
        std::vector<IdAndValue> expected;
    };

    const std::vector<IdAndValue> all { std::begin (sessionValues), std::end (sessionValues) };
    const Case cases[] {
        { "no property", { std::nullopt }, Report::Message::put, all },
        { "roll", { parameterUri ("roll") }, Report::Message::set, { { "roll", 1234.0f } } },
        { "twin", { parameterUri ("twin") }, Report::Message::set, { { "twin", 0.0f } } },
        { "out and mix", { parameterUri ("out"), parameterUri ("mix") }, Report::Message::set, { { "out", -6.0f }, { "mix", 0.8f } } },
        { "unknown property", { parameterUri ("nonesuch") }, Report::Message::set, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto instance = host->instantiate (pluginUri, 48000.0, 512);
        ASSERT_NE (instance, nullptr);

        setAll (*instance, sessionValues);
        runSilence (*instance);
        ASSERT_TRUE (runSilence (*instance).empty());

        for (const auto& request : c.requests)
            instance->requestValues (request);

        expectReports (runSilence (*instance), c.message, c.expected);
        EXPECT_TRUE (runSilence (*instance).empty());   // answered once
    }
}

TEST_F (Lv2Brivox, RestoringAStateAnnouncesEveryValue)
{
    // After a restore the host hears all five, also those the restore left as they were (it may have lost them,
    // as when a session is reloaded). The session state brings roll back and keeps the other four.
    auto instance = host->instantiate (pluginUri, 48000.0, 512);
    ASSERT_NE (instance, nullptr);

    setAll (*instance, sessionValues);
    runSilence (*instance);
    const auto turtle = instance->saveStateAsTurtle();
    ASSERT_FALSE (turtle.empty());

    instance->setParameter (parameterUri ("roll"), 99.0f);
    runSilence (*instance);
    ASSERT_TRUE (runSilence (*instance).empty());
    ASSERT_TRUE (instance->restoreStateFromTurtle (turtle));

    expectReports (runSilence (*instance), Report::Message::set, { std::begin (sessionValues), std::end (sessionValues) });
    EXPECT_TRUE (runSilence (*instance).empty());
}

TEST_F (Lv2Brivox, AnnouncingAndAnsweringAllocateNothingInRun)
{
    // The host's run() is its audio thread: announcing the values, answering a patch:Get and the announcements
    // after a restore all happen there. (Locks are not checked: the framework's wrapper takes its callback lock in
    // every run, and the parameters' listener locks when the host sets a value, uncontended in practice.)
    auto instance = host->instantiate (pluginUri, 48000.0, 512);
    ASSERT_NE (instance, nullptr);

    std::optional<RealtimeWatch> watch;
    RealtimeWatch::Counts counts;
    instance->setRunHooks ([&] { watch.emplace(); }, [&] { counts = watch->getCounts(); watch.reset(); });

    auto expectCleanRun = [&] (const char* what, size_t expectedReports)
    {
        SCOPED_TRACE (what);
        EXPECT_EQ (runSilence (*instance, 512).size(), expectedReports);
        EXPECT_EQ (counts.allocations, 0) << (counts.firstCall != nullptr ? counts.firstCall : "");
        EXPECT_EQ (counts.deallocations, 0) << (counts.firstCall != nullptr ? counts.firstCall : "");
        EXPECT_EQ (counts.systemCalls, 0) << (counts.firstCall != nullptr ? counts.firstCall : "");
    };

    expectCleanRun ("first run", 5);
    setAll (*instance, sessionValues);
    expectCleanRun ("host sets all five", 0);
    instance->requestValues (std::nullopt);
    instance->requestValues (parameterUri ("roll"));
    expectCleanRun ("patch:Get of all and of roll", 6);

    const auto turtle = instance->saveStateAsTurtle();
    ASSERT_TRUE (instance->restoreStateFromTurtle (turtle));
    expectCleanRun ("after a restore", 5);
}

TEST_F (Lv2Brivox, ItsThreadsSleepWhileNoEditorIsOpen)
{
    // With no editor open the plug-in serves its messages on a thread of its own, which waits for them with no
    // timeout. Loaded and left alone, that thread and the framework's timer thread wake only for the timers that
    // run: the parameters' state timer, at most ten calls a second, a few wake-ups each. A message thread that looks
    // for messages every millisecond wakes about 1400 times in these 1.5 s. Loaded without a display, so that no
    // other program's windows on a shared display wake it: what wakes it then is its own messages and timers alone.
    const auto before = threadWakeUps::threadIds();
    const std::string display = std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "";
    ::unsetenv ("DISPLAY");
    auto instance = host->instantiate (pluginUri, 48000.0, 512);

    if (! display.empty())
        ::setenv ("DISPLAY", display.c_str(), 1);

    ASSERT_NE (instance, nullptr);
    runSilence (*instance, 512);
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    const auto started = threadWakeUps::startedSince (before);
    ASSERT_FALSE (started.empty()) << "the plug-in starts its message thread when it is loaded";
    EXPECT_TRUE (std::any_of (started.begin(), started.end(), threadWakeUps::sleepsUntilWoken))
        << "no thread of the plug-in waits for its messages";

    for (const auto& [threadId, wakeUps] : threadWakeUps::over (started, std::chrono::milliseconds (1500)))
        EXPECT_LE (wakeUps, 40) << "thread " << threadId << " of the plug-in";
}
