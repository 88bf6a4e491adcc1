// The built Brivox.vst3 loaded through the framework's VST3 hosting, the way a host scans, runs, automates,
// saves and opens it. The same processor built into this program (the shared code) serves as the reference
// for what the plug-in must render: both sides get the same input, block sizes and tempo.

#include "BundlePath.h"
#include "DryMixCheck.h"
#include "ThreadWakeUps.h"
#include "XErrorGuard.h"
#include "plugin/BrivoxProcessor.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>
#include <memory>
#include <ostream>
#include <optional>
#include <vector>

using namespace brivox;

namespace juce::detail
{
    // The framework's own message pump (the test program may not run modal loops).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    const juce::File bundle = brivoxBundlePath ("BRIVOX_VST3_BUNDLE", BRIVOX_VST3_BUNDLE);

    /** Delivers messages on this (the message) thread for a while, as a host's event loop would. */
    void pumpMessages (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    /** A play head whose tempo the test changes between blocks; an empty tempo means the host gives none. */
    class TestPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setTimeInSamples (samplePosition);

            if (bpm.has_value())
                info.setBpm (*bpm);

            return info;
        }

        std::optional<double> bpm;
        juce::int64 samplePosition = 0;
    };

    /** The tempo for a block: changes every 2048 samples through a missing tempo, the 20-and-below fallback and real values. */
    std::optional<double> tempoAt (juce::int64 samplePosition)
    {
        const std::optional<double> tempi[] { 90.0, std::nullopt, 174.5, 20.0, 20.5, 140.0 };
        return tempi[(size_t) ((samplePosition / 2048) % 6)];
    }

    /** Deterministic stereo noise at about -10 dBFS: the same for the plug-in and the reference. */
    juce::AudioBuffer<float> makeNoise (int numSamples, juce::int64 seed)
    {
        juce::AudioBuffer<float> noise (2, numSamples);
        juce::Random random (seed);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                noise.setSample (c, i, 0.6f * (random.nextFloat() - 0.5f));

        return noise;
    }

    /** Runs a processor over the whole input in blocks of the given size, with the tempo of tempoAt. */
    juce::AudioBuffer<float> render (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                     int blockSize, bool changeTempo = true)
    {
        TestPlayHead playHead;
        processor.setPlayHead (&playHead);

        juce::AudioBuffer<float> output (input);
        juce::AudioBuffer<float> block (output.getNumChannels(), blockSize);
        juce::MidiBuffer midi;

        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            const int length = juce::jmin (blockSize, output.getNumSamples() - start);
            playHead.samplePosition = start;
            playHead.bpm = changeTempo ? tempoAt (start) : std::optional<double> (120.0);

            block.setSize (output.getNumChannels(), length, false, false, true);

            for (int c = 0; c < output.getNumChannels(); ++c)
                block.copyFrom (c, 0, output, c, start, length);

            processor.processBlock (block, midi);

            for (int c = 0; c < output.getNumChannels(); ++c)
                output.copyFrom (c, start, block, c, 0, length);
        }

        processor.setPlayHead (nullptr);
        return output;
    }

    bool allFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (c, i)))
                    return false;

        return true;
    }

    /** The first sample index at which the two buffers differ, or -1. */
    int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int i = 0; i < a.getNumSamples(); ++i)
            for (int c = 0; c < a.getNumChannels(); ++c)
                if (a.getSample (c, i) != b.getSample (c, i))
                    return i;

        return -1;
    }

    double rms (const juce::AudioBuffer<float>& buffer, int start, int length)
    {
        double sum = 0.0;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = start; i < start + length; ++i)
                sum += (double) buffer.getSample (c, i) * buffer.getSample (c, i);

        return std::sqrt (sum / (double) (length * buffer.getNumChannels()));
    }

    /** The parameter IDs a VST3 host stores automation against: the framework's 31-multiplier hash of the
        parameter's string ID, without the sign bit. Worked out here from that rule, not read from the plug-in. */
    juce::String expectedVst3ParamId (const char* parameterId)
    {
        juce::uint32 hash = 0;

        for (const char* c = parameterId; *c != 0; ++c)
            hash = 31u * hash + (juce::uint32) (unsigned char) *c;

        return juce::String ((juce::int64) (hash & 0x7fffffffu));
    }

    juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name)
    {
        for (auto* p : processor.getParameters())
            if (p->getName (128) == name)
                return p;

        return nullptr;
    }

    void setPlainValue (juce::AudioProcessor& processor, const juce::String& name, float normalised)
    {
        auto* parameter = findParameter (processor, name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValue (normalised);
    }

    /** The first roll number (WILD 0.5, TWIN on) with ECHO and SPACE on, whose tails last for seconds. With
        smooth set, also without the effects that cut or chop the signal (GRIT, PULSE, RING MOD, TAPE,
        STUTTER), so that its output moves no faster than the input. */
    int rollWithTails (bool smooth)
    {
        for (int n = 1; n <= 9999; ++n)
        {
            const auto roll = makeRoll (n, 0.5f, true);
            const bool choppy = roll.isOn (EffectId::grit) || roll.isOn (EffectId::pulse) || roll.isOn (EffectId::ringMod)
                                || roll.isOn (EffectId::tape) || roll.isOn (EffectId::stutter);

            if (roll.isOn (EffectId::echo) && roll.isOn (EffectId::space) && ! (smooth && choppy))
                return n;
        }

        return 1;
    }

    /** How a host switches the bypass: through the bypass parameter before a block, or by calling
        processBlockBypassed (the framework's hosting then sets the parameter itself). */
    enum class BypassRoute { parameter, bypassedCall };

    const char* routeName (BypassRoute route)
    {
        return route == BypassRoute::parameter ? "bypass parameter" : "processBlockBypassed";
    }

    /** Runs the input through the processor in blocks, bypassed from sample bypassFrom up to bypassTo (both
        multiples of the block size). A processor that is not hosted has no bypass parameter: it is given
        processBlockBypassed, which is what the plug-in wrappers call. */
    juce::AudioBuffer<float> renderBypassed (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                             int blockSize, int bypassFrom, int bypassTo, BypassRoute route)
    {
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;
        TestPlayHead playHead;
        playHead.bpm = 120.0;
        processor.setPlayHead (&playHead);
        auto* bypass = processor.getBypassParameter();

        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            const int length = juce::jmin (blockSize, output.getNumSamples() - start);
            const bool bypassed = start >= bypassFrom && start < bypassTo;
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, length);
            playHead.samplePosition = start;

            if (route == BypassRoute::parameter && bypass != nullptr)
            {
                if (bypass->getValue() != (bypassed ? 1.0f : 0.0f))
                    bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);

                processor.processBlock (block, midi);
            }
            else if (bypassed)
            {
                processor.processBlockBypassed (block, midi);
            }
            else
            {
                processor.processBlock (block, midi);
            }
        }

        processor.setPlayHead (nullptr);
        return output;
    }

    /** The largest change from one sample to the next, over samples [start, end) of all channels. */
    float largestStep (const juce::AudioBuffer<float>& buffer, int start, int end)
    {
        float largest = 0.0f;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = juce::jmax (1, start); i < end; ++i)
                largest = juce::jmax (largest, std::abs (buffer.getSample (c, i) - buffer.getSample (c, i - 1)));

        return largest;
    }

    class HostedBrivox : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            formats = std::make_unique<juce::AudioPluginFormatManager>();
            formats->addFormat (new juce::VST3PluginFormat());

            juce::OwnedArray<juce::PluginDescription> found;
            formats->getFormat (0)->findAllTypesForFile (found, bundle.getFullPathName());

            descriptions.clear();
            for (auto* d : found)
                descriptions.push_back (*d);
        }

        static void TearDownTestSuite()
        {
            formats.reset();
        }

        void SetUp() override
        {
            ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
            ASSERT_EQ (descriptions.size(), 1u) << "the scan must find exactly one plug-in";
        }

        std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 44100.0, int blockSize = 512)
        {
            juce::String error;
            auto instance = formats->createPluginInstance (descriptions.front(), sampleRate, blockSize, error);
            EXPECT_NE (instance, nullptr) << error;
            return instance;
        }

        static inline std::unique_ptr<juce::AudioPluginFormatManager> formats;
        static inline std::vector<juce::PluginDescription> descriptions;
    };
}

TEST_F (HostedBrivox, ScanDescribesOneStereoEffectByQuenloft)
{
    const auto& d = descriptions.front();

    EXPECT_EQ (d.name, "Brivox");
    EXPECT_EQ (d.descriptiveName, "Brivox");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_EQ (d.manufacturerName, "Quenloft");
    EXPECT_EQ (d.version, "2.0.1");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_FALSE (d.isInstrument);

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Brivox");
    EXPECT_EQ (instance->getBusCount (true), 1);
    EXPECT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_DOUBLE_EQ (instance->getTailLengthSeconds(), 6.0);
}

TEST_F (HostedBrivox, PublishesTheFiveParametersAndTheWrapperBypass)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    struct Expected
    {
        const char* id;
        const char* name;
        float defaultValue;   // normalised
        const char* textAtZero;
        const char* textAtDefault;
        const char* textAtOne;
        bool discrete;
        int steps;   // the announced VST3 step count plus one; continuous parameters announce none
    };

    // Roll 7 of 1..9999 sits at 6/9998; OUTPUT 0 dB of -24..12 at 24/36. Roll has one step per number
    // (a step count of 9998), so hosts automate it in steps and not as a slope.
    const int continuous = juce::AudioProcessor::getDefaultNumParameterSteps();
    const Expected table[] {
        { "roll", "Roll", 6.0f / 9998.0f, "1", "7", "9999", true, 9999 },
        { "wild", "Wild", 0.5f, "0%", "50%", "100%", false, continuous },
        { "mix", "Mix", 1.0f, "0%", "100%", "100%", false, continuous },
        { "out", "Output", 24.0f / 36.0f, "-24.0 dB", "0.0 dB", "12.0 dB", false, continuous },
        { "twin", "Twin dice", 1.0f, "Off", "On", "On", true, 2 },
    };

    const auto& parameters = instance->getParameters();
    ASSERT_EQ (parameters.size(), 6);

    for (int index = 0; index < 5; ++index)
    {
        const auto& expected = table[index];
        SCOPED_TRACE (expected.id);
        auto* parameter = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[index]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterID(), expectedVst3ParamId (expected.id));
        EXPECT_EQ (parameter->getName (128), expected.name);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_NEAR (parameter->getDefaultValue(), expected.defaultValue, 1.0e-6f);
        EXPECT_NEAR (parameter->getValue(), expected.defaultValue, 1.0e-6f);
        EXPECT_EQ (parameter->getText (0.0f, 128), expected.textAtZero);
        EXPECT_EQ (parameter->getText (expected.defaultValue, 128), expected.textAtDefault);
        EXPECT_EQ (parameter->getText (1.0f, 128), expected.textAtOne);
        EXPECT_EQ (parameter->isDiscrete(), expected.discrete);
        EXPECT_EQ (parameter->getNumSteps(), expected.steps);
    }

    // Value texts go through the plug-in's own text functions in both directions.
    auto* wild = parameters[1];
    auto* out = parameters[3];
    EXPECT_EQ (wild->getText (0.375f, 128), "38%");   // 37.5 rounds to the even 38
    EXPECT_EQ (wild->getText (0.125f, 128), "12%");
    EXPECT_NEAR (wild->getValueForText ("37%"), 0.37f, 1.0e-6f);
    EXPECT_NEAR (wild->getValueForText ("50"), 0.5f, 1.0e-6f);
    EXPECT_EQ (out->getText ((-3.46f + 24.0f) / 36.0f, 128), "-3.5 dB");
    EXPECT_EQ (parameters[0]->getText ((1234.0f - 1.0f) / 9998.0f, 128), "1234");
    EXPECT_EQ (parameters[4]->getNumSteps(), 2);

    // The wrapper adds a bypass because the processor has none; hosts find it by its flag.
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, parameters[5]);
    EXPECT_EQ (dynamic_cast<juce::HostedAudioProcessorParameter*> (bypass)->getParameterID(),
               juce::String ((juce::int64) 0x62797073));   // 'byps'
    EXPECT_EQ (bypass->getDefaultValue(), 0.0f);
    EXPECT_EQ (bypass->getNumSteps(), 2);
}

TEST_F (HostedBrivox, AcceptsMonoAndStereoLayoutsOnly)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    using Set = juce::AudioChannelSet;

    struct Case
    {
        const char* name;
        Set in, out;
        bool supported;
    };

    const Case cases[] {
        { "stereo to stereo", Set::stereo(), Set::stereo(), true },
        { "mono to mono", Set::mono(), Set::mono(), true },
        { "mono to stereo", Set::mono(), Set::stereo(), true },
        { "stereo to mono", Set::stereo(), Set::mono(), false },
        { "stereo to 5.1", Set::stereo(), Set::create5point1(), false },
        { "5.1 to 5.1", Set::create5point1(), Set::create5point1(), false },
        { "quadraphonic to stereo", Set::quadraphonic(), Set::stereo(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.supported);
    }

    // A VST3 host may switch any bus off, so the wrapper accepts a disabled input although the processor
    // refuses that layout: it keeps the processor in stereo and feeds it silence.
    {
        juce::AudioProcessor::BusesLayout noInput;
        noInput.inputBuses.add (Set::disabled());
        noInput.outputBuses.add (Set::stereo());
        EXPECT_TRUE (instance->checkBusesLayoutSupported (noInput));
        ASSERT_TRUE (instance->setBusesLayout (noInput));
        instance->prepareToPlay (44100.0, 512);
        const auto output = render (*instance, makeNoise (44100, 8), 512);
        EXPECT_EQ (output.getMagnitude (0, output.getNumSamples()), 0.0f) << "the disabled input must reach the processor as silence";
        instance->releaseResources();
    }

    // The plug-in keeps its stereo default after the refused requests.
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (Set::stereo());
    stereo.outputBuses.add (Set::stereo());
    EXPECT_TRUE (instance->setBusesLayout (stereo));
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
}

struct RenderCase
{
    double sampleRate;
    int blockSize;
};

std::ostream& operator<< (std::ostream& stream, const RenderCase& c)
{
    return stream << c.sampleRate << " Hz, blocks of " << c.blockSize;
}

class HostedRendering : public HostedBrivox, public ::testing::WithParamInterface<RenderCase>
{
};

TEST_P (HostedRendering, RendersWhatTheProcessorRendersWithTheHostTempo)
{
    const auto [sampleRate, blockSize] = GetParam();
    const int numSamples = (int) (0.3 * sampleRate);
    const auto input = makeNoise (numSamples, 1234);

    auto hosted = load (sampleRate, blockSize);
    ASSERT_NE (hosted, nullptr);
    hosted->prepareToPlay (sampleRate, blockSize);

    std::unique_ptr<juce::AudioProcessor> reference (createPluginFilter());
    reference->setRateAndBufferSizeDetails (sampleRate, blockSize);
    reference->prepareToPlay (sampleRate, blockSize);

    const auto fromPlugin = render (*hosted, input, blockSize);
    const auto expected = render (*reference, input, blockSize);

    ASSERT_TRUE (allFinite (fromPlugin));
    EXPECT_GT (rms (fromPlugin, 0, numSamples), 0.01);
    EXPECT_EQ (firstDifference (fromPlugin, expected), -1) << "the plug-in must render exactly what its processor renders";

    // The tempo reaches the plug-in: with the host's tempo held at 120 the same roll renders differently.
    std::unique_ptr<juce::AudioProcessor> steadyTempo (createPluginFilter());
    steadyTempo->setRateAndBufferSizeDetails (sampleRate, blockSize);
    steadyTempo->prepareToPlay (sampleRate, blockSize);
    const auto atSteadyTempo = render (*steadyTempo, input, blockSize, false);
    EXPECT_NE (firstDifference (expected, atSteadyTempo), -1) << "the chosen roll should depend on the tempo";

    hosted->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, HostedRendering,
                          ::testing::Values (RenderCase { 44100.0, 1 }, RenderCase { 44100.0, 37 }, RenderCase { 44100.0, 512 },
                                             RenderCase { 96000.0, 1 }, RenderCase { 96000.0, 37 }, RenderCase { 96000.0, 512 }),
                          [] (const auto& info)
                          {
                              return std::to_string ((int) info.param.sampleRate) + "Hz_block" + std::to_string (info.param.blockSize);
                          });

TEST_F (HostedBrivox, DryMixAppliesOnlyTheOutputGainInEveryLayout)
{
    const auto runHosted = [this] (const dryMix::Layout& layout, const juce::AudioBuffer<float>& input,
                                   juce::AudioBuffer<float>& output)
    {
        auto hosted = load();
        ASSERT_NE (hosted, nullptr);

        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (layout.monoInput ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        buses.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (hosted->setBusesLayout (buses));

        setPlainValue (*hosted, "Mix", 0.0f);
        setPlainValue (*hosted, "Output", 0.5f);   // -6 dB in -24..12
        hosted->prepareToPlay (dryMix::sampleRate, dryMix::blockSize);
        output = render (*hosted, input, dryMix::blockSize);
        hosted->releaseResources();
    };

    dryMix::expectOnlyTheOutputGain ({ dryMix::stereoToStereo, dryMix::monoToStereo }, runHosted);
}

TEST_F (HostedBrivox, RollAutomationFadesTheEffectedPathOutAndBackIn)
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 32;

    auto hosted = load (sampleRate, blockSize);
    ASSERT_NE (hosted, nullptr);
    hosted->prepareToPlay (sampleRate, blockSize);

    auto* roll = findParameter (*hosted, "Roll");
    ASSERT_NE (roll, nullptr);

    const int changeAt = (int) (0.25 * sampleRate) / blockSize * blockSize;
    const int numSamples = changeAt + (int) (0.2 * sampleRate) / blockSize * blockSize;
    const auto input = makeNoise (numSamples, 77);
    juce::AudioBuffer<float> output (2, numSamples);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    TestPlayHead playHead;
    playHead.bpm = 120.0;
    hosted->setPlayHead (&playHead);

    for (int start = 0; start < numSamples; start += blockSize)
    {
        if (start == changeAt)
        {
            // What a host does when it plays back automation of "roll": a new normalised value before a block.
            roll->beginChangeGesture();
            roll->setValue ((1234.0f - 1.0f) / 9998.0f);
            roll->endChangeGesture();
        }

        playHead.samplePosition = start;

        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, start, blockSize);

        hosted->processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, start, block, c, 0, blockSize);
    }

    hosted->setPlayHead (nullptr);
    ASSERT_TRUE (allFinite (output));

    // At MIX 1 only the effected path is heard: it falls to exactly 0 in both channels when the 12 ms fade ends.
    int silentAt = -1;

    for (int i = changeAt; i < numSamples && silentAt < 0; ++i)
        if (output.getSample (0, i) == 0.0f && output.getSample (1, i) == 0.0f)
            silentAt = i;

    ASSERT_GE (silentAt, 0) << "the output never reached silence after the roll changed";
    const double silentAfterMs = 1000.0 * (silentAt - changeAt) / sampleRate;
    EXPECT_GT (silentAfterMs, 11.0);
    EXPECT_LT (silentAfterMs, 13.5);

    const int oneMs = (int) (sampleRate / 1000.0);
    EXPECT_GT (rms (output, changeAt - 20 * oneMs, 20 * oneMs), 0.01) << "the old roll was heard before the change";
    EXPECT_LT (rms (output, silentAt - oneMs / 2, oneMs), 0.1 * rms (output, changeAt - 20 * oneMs, 20 * oneMs));
    EXPECT_GT (rms (output, silentAt + 30 * oneMs, 50 * oneMs), 0.01) << "the new roll fades back in";

    EXPECT_EQ (roll->getText (roll->getValue(), 128), "1234");
    hosted->releaseResources();
}

TEST_F (HostedBrivox, StateSavedByOneInstanceRestoresInAnother)
{
    auto first = load();
    ASSERT_NE (first, nullptr);

    setPlainValue (*first, "Roll", (1234.0f - 1.0f) / 9998.0f);
    setPlainValue (*first, "Wild", 0.25f);
    setPlainValue (*first, "Mix", 0.8f);
    setPlainValue (*first, "Output", 0.5f);
    setPlainValue (*first, "Twin dice", 0.0f);

    // The host hands parameter changes to the plug-in with the next block.
    first->prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    juce::MidiBuffer midi;
    first->processBlock (block, midi);
    first->releaseResources();

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    // The component state inside the host's block starts with the processor's own state block.
    const auto hostXml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (hostXml, nullptr);
    auto* componentState = hostXml->getChildByName ("IComponent");
    ASSERT_NE (componentState, nullptr);
    juce::MemoryBlock component;
    ASSERT_TRUE (component.fromBase64Encoding (componentState->getAllSubText()));
    const auto brivoxXml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    ASSERT_NE (brivoxXml, nullptr);
    EXPECT_TRUE (brivoxXml->hasTagName ("Brivox"));
    auto* rollChild = brivoxXml->getChildByAttribute ("id", "roll");
    ASSERT_NE (rollChild, nullptr);
    EXPECT_EQ (rollChild->getDoubleAttribute ("value"), 1234.0);
    auto* twinChild = brivoxXml->getChildByAttribute ("id", "twin");
    ASSERT_NE (twinChild, nullptr);
    EXPECT_EQ (twinChild->getDoubleAttribute ("value"), 0.0);

    auto second = load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());

    const std::pair<const char*, const char*> expectedTexts[] {
        { "Roll", "1234" }, { "Wild", "25%" }, { "Mix", "80%" }, { "Output", "-6.0 dB" }, { "Twin dice", "Off" },
    };

    for (const auto& [name, text] : expectedTexts)
    {
        SCOPED_TRACE (name);
        auto* restored = findParameter (*second, name);
        ASSERT_NE (restored, nullptr);
        EXPECT_EQ (restored->getText (restored->getValue(), 128), text);
        EXPECT_NEAR (restored->getValue(), findParameter (*first, name)->getValue(), 1.0e-6f);
    }

    // The restored instance renders what a fresh processor given the saved block renders.
    std::unique_ptr<juce::AudioProcessor> reference (createPluginFilter());
    reference->setStateInformation (component.getData(), (int) component.getSize());
    reference->setRateAndBufferSizeDetails (44100.0, 512);
    reference->prepareToPlay (44100.0, 512);
    second->prepareToPlay (44100.0, 512);
    const auto input = makeNoise (22050, 5);
    EXPECT_EQ (firstDifference (render (*second, input, 512), render (*reference, input, 512)), -1);
}

TEST_F (HostedBrivox, APreparationStartsAfreshAsTheRendererDoes)
{
    // Hosts reuse instances: after other rolls and a preparation, and again after a second preparation, the
    // plug-in renders what brivox-render renders for the same roll, bit for bit (roll 9999 has CHORUS,
    // FLANGE, PHASER and SPACE on, whose units once kept the last roll's settings through a preparation).
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    const auto input = makeNoise ((int) sampleRate, 99);

    const juce::TemporaryFile inputFile (".wav"), outputFile (".wav");
    {
        auto stream = inputFile.getFile().createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (stream.release(), sampleRate, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (input, 0, input.getNumSamples()));
    }

    juce::ChildProcess renderer;
    ASSERT_TRUE (renderer.start (juce::StringArray { BRIVOX_RENDER_PATH, "--roll", "9999", "--bits", "32",
                                                     inputFile.getFile().getFullPathName(),
                                                     outputFile.getFile().getFullPathName() }));
    ASSERT_TRUE (renderer.waitForProcessToFinish (60000));
    ASSERT_EQ (renderer.getExitCode(), 0u);

    juce::AudioFormatManager formatManager;
    formatManager.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (outputFile.getFile()));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, (juce::int64) input.getNumSamples());
    juce::AudioBuffer<float> fromRenderer (2, input.getNumSamples());
    ASSERT_TRUE (reader->read (&fromRenderer, 0, input.getNumSamples(), 0, true, true));

    auto hosted = load (sampleRate, blockSize);
    ASSERT_NE (hosted, nullptr);

    for (int rollNumber : { 2894, 100 })
    {
        setPlainValue (*hosted, "Roll", ((float) rollNumber - 1.0f) / 9998.0f);
        hosted->prepareToPlay (sampleRate, blockSize);
        render (*hosted, input, blockSize, false);
        hosted->releaseResources();   // the framework's hosting prepares an active plug-in again only after this
    }

    setPlainValue (*hosted, "Roll", (9999.0f - 1.0f) / 9998.0f);

    for (const char* pass : { "after other rolls", "after a second preparation" })
    {
        SCOPED_TRACE (pass);
        hosted->prepareToPlay (sampleRate, blockSize);
        const auto output = render (*hosted, input, blockSize, false);
        EXPECT_GT (rms (output, 0, output.getNumSamples()), 0.01);
        EXPECT_EQ (firstDifference (output, fromRenderer), -1);
        hosted->releaseResources();
    }
}

TEST_F (HostedBrivox, EditorOpensAndClosesRepeatedly)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no display: run the suite under xvfb-run";

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    EXPECT_TRUE (instance->hasEditor());

    // The size is the real editor's; while the processor still returns the framework's generic editor, only
    // opening and closing are checked.
    std::unique_ptr<juce::AudioProcessor> reference (createPluginFilter());
    std::unique_ptr<juce::AudioProcessorEditor> referenceEditor (reference->createEditor());
    ASSERT_NE (referenceEditor, nullptr);
    const bool realEditor = dynamic_cast<juce::GenericAudioProcessorEditor*> (referenceEditor.get()) == nullptr;
    referenceEditor.reset();

    const XErrorGuard tolerateXErrors;

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        pumpMessages (30);

        if (realEditor)
        {
            EXPECT_EQ (editor->getWidth(), 940);
            EXPECT_EQ (editor->getHeight(), 700);
        }
        else
        {
            EXPECT_GT (editor->getWidth(), 0);
            EXPECT_GT (editor->getHeight(), 0);
        }

        editor.reset();
        EXPECT_EQ (instance->getActiveEditor(), nullptr);
        pumpMessages (5);
    }
}

TEST_F (HostedBrivox, RestoringAStateGivesTheHostExactlyTheStoredValues)
{
    // A strict host's round, a few hundred times: random normalised values, save, other random values, load
    // the saved state, read the values back. The host must read the normalised value of what was stored
    // (a switch left at raw 0.36 was stored as off and reads 0), whatever the parameters held in between.
    auto instance = load (44100.0, 64);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (44100.0, 64);

    // From a normalised value to the stored one and back, by each parameter's mapping in the processor built
    // into this program: the mapping is the framework's, what is tested is that a load reports it.
    BrivoxProcessor reference;
    const auto& mappings = reference.getParameters();
    const auto& hosted = instance->getParameters();
    ASSERT_GE (hosted.size(), 5);

    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    juce::Random random (1010);

    const auto setRandomValues = [&] (std::array<float, 5>& values)
    {
        for (int i = 0; i < 5; ++i)
        {
            values[(size_t) i] = random.nextFloat();
            hosted[i]->setValueNotifyingHost (values[(size_t) i]);
        }
    };

    for (int round = 0; round < 300; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        const bool playing = round % 2 == 0;   // half the rounds let a block pass after each change

        std::array<float, 5> saved {}, inBetween {};
        setRandomValues (saved);

        if (playing)
        {
            block.clear();
            instance->processBlock (block, midi);
        }

        juce::MemoryBlock state;
        instance->getStateInformation (state);
        setRandomValues (inBetween);

        if (playing)
        {
            block.clear();
            instance->processBlock (block, midi);
        }

        instance->setStateInformation (state.getData(), (int) state.getSize());

        for (int i = 0; i < 5; ++i)
        {
            auto* mapping = dynamic_cast<juce::RangedAudioParameter*> (mappings[i]);
            ASSERT_NE (mapping, nullptr);
            const float expected = mapping->convertTo0to1 (mapping->convertFrom0to1 (saved[(size_t) i]));
            EXPECT_EQ (hosted[i]->getValue(), expected) << hosted[i]->getName (64) << " saved at " << saved[(size_t) i]
                                                        << ", then set to " << inBetween[(size_t) i];
        }

        // The two stepped ones by hand: TWIN is on from 0.5 up; roll number k + 1 sits at k / 9998.
        EXPECT_EQ (hosted[4]->getValue(), saved[4] >= 0.5f ? 1.0f : 0.0f);
        EXPECT_EQ (hosted[0]->getValue(), (float) juce::roundToInt (saved[0] * 9998.0f) / 9998.0f);
    }

    instance->releaseResources();
}

struct BypassCase
{
    BypassRoute route;
    bool monoInput;
};

std::ostream& operator<< (std::ostream& stream, const BypassCase& c)
{
    return stream << routeName (c.route) << (c.monoInput ? ", mono to stereo" : ", stereo");
}

class HostedBypass : public HostedBrivox, public ::testing::WithParamInterface<BypassCase>
{
protected:
    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 64;

    /** A plug-in and a reference processor in the case's layout, on the given roll. */
    void prepare (int rollNumber)
    {
        instance = load (sampleRate, blockSize);
        ASSERT_NE (instance, nullptr);
        reference.reset (createPluginFilter());

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (GetParam().monoInput ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());

        for (auto* processor : { static_cast<juce::AudioProcessor*> (instance.get()), reference.get() })
        {
            ASSERT_TRUE (processor->setBusesLayout (layout));
            auto* roll = findParameter (*processor, "Roll");
            ASSERT_NE (roll, nullptr);
            roll->setValueNotifyingHost ((float) (rollNumber - 1) / 9998.0f);
            processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor->prepareToPlay (sampleRate, blockSize);
        }
    }

    /** What the processor hears as its dry signal: the input, and with a mono input that on both sides. */
    juce::AudioBuffer<float> drySignalOf (const juce::AudioBuffer<float>& input) const
    {
        juce::AudioBuffer<float> dry (input);

        if (GetParam().monoInput)
            dry.copyFrom (1, 0, input, 0, 0, input.getNumSamples());

        return dry;
    }

    /** The host's buffer for the case's layout: with a mono input the second channel is output only. */
    juce::AudioBuffer<float> hostBuffer (juce::AudioBuffer<float> input) const
    {
        if (GetParam().monoInput)
            input.clear (1, 0, input.getNumSamples());

        return input;
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessor> reference;
};

TEST_P (HostedBypass, SwitchesBothWaysWithoutAStepAndPassesTheInputInBetween)
{
    ASSERT_NO_FATAL_FAILURE (prepare (rollWithTails (true)));

    // Two slow sines at MIX 1: the processed sound differs from the dry one, so a hard cut would step.
    const int numSamples = (int) (1.5 * sampleRate);
    juce::AudioBuffer<float> input (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        input.setSample (0, i, (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t)));
        input.setSample (1, i, (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * 330.0 * t + 1.0)));
    }

    const auto hostInput = hostBuffer (input);
    const auto dry = drySignalOf (hostInput);
    const auto processed = renderBypassed (*reference, hostInput, blockSize, numSamples, numSamples, GetParam().route);

    // Switch where the processed and the dry sound are furthest apart (on a block edge after 0.5 s).
    int bypassOn = 0;
    float gap = 0.0f;

    for (int edge = (int) (0.5 * sampleRate) / blockSize * blockSize; edge < (int) (0.7 * sampleRate); edge += blockSize)
        for (int c = 0; c < 2; ++c)
            if (std::abs (processed.getSample (c, edge - 1) - dry.getSample (c, edge)) > gap)
            {
                gap = std::abs (processed.getSample (c, edge - 1) - dry.getSample (c, edge));
                bypassOn = edge;
            }

    const int bypassOff = bypassOn + (int) (0.3 * sampleRate) / blockSize * blockSize;

    // No step beyond what the signals themselves have: the input's and the processed sound's own largest
    // step, and what a 12 ms fade adds (its slope times the distance between them).
    const float allowed = juce::jmax (largestStep (dry, 0, numSamples), largestStep (processed, 0, numSamples))
                          + 2.0f / (float) (0.012 * sampleRate);
    ASSERT_GT (gap, 3.0f * allowed) << "a hard cut at the switch would not show";

    const auto output = renderBypassed (*instance, hostInput, blockSize, bypassOn, bypassOff, GetParam().route);
    ASSERT_TRUE (allFinite (output));

    const int around = (int) (0.03 * sampleRate);
    EXPECT_LE (largestStep (output, bypassOn - around, bypassOn + around), allowed) << "at bypass on";
    EXPECT_LE (largestStep (output, bypassOff - around, bypassOff + around), allowed) << "at bypass off";

    // Up to the switch the plug-in sounds as without a bypass; once the fade is over, the input itself.
    const int fadeLength = (int) std::ceil (0.012 * sampleRate);

    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE ("channel " + std::to_string (c));

        for (int i = 0; i < bypassOn; ++i)
            ASSERT_EQ (output.getSample (c, i), processed.getSample (c, i)) << "sample " << i;

        for (int i = bypassOn + fadeLength + 2; i < bypassOff; ++i)
            ASSERT_EQ (output.getSample (c, i), dry.getSample (c, i)) << "sample " << i;

        EXPECT_NE (output.getSample (c, bypassOn + fadeLength / 2), dry.getSample (c, bypassOn + fadeLength / 2))
            << "the fade takes 12 ms";
    }

    // After the fade back in the processed sound is there again.
    EXPECT_GT (rms (output, bypassOff + 4 * fadeLength, fadeLength), 0.01);
}

TEST_P (HostedBypass, NothingThatCameInBeforeTheBypassComesOutAfterIt)
{
    // Noise into a roll with long echo and reverb tails, then silence; bypassed while the tails ring and
    // switched back 0.1 s later, the plug-in must start from silence and stay exactly silent.
    ASSERT_NO_FATAL_FAILURE (prepare (rollWithTails (false)));

    const int numSamples = (int) (1.5 * sampleRate);
    const int silenceFrom = (int) (0.3 * sampleRate) / blockSize * blockSize;
    const int bypassOn = (int) (0.35 * sampleRate) / blockSize * blockSize;
    const int bypassOff = (int) (0.45 * sampleRate) / blockSize * blockSize;

    auto input = hostBuffer (makeNoise (numSamples, 31));
    input.clear (silenceFrom, numSamples - silenceFrom);

    const auto output = renderBypassed (*instance, input, blockSize, bypassOn, bypassOff, GetParam().route);
    const auto withoutBypass = renderBypassed (*reference, input, blockSize, numSamples, numSamples, GetParam().route);

    EXPECT_GT (rms (output, silenceFrom, bypassOn - silenceFrom), 1.0e-3) << "the tails rang when the bypass came";
    EXPECT_GT (rms (withoutBypass, bypassOff, numSamples - bypassOff), 1.0e-4) << "without a bypass they go on";
    EXPECT_EQ (output.getMagnitude (bypassOff, numSamples - bypassOff), 0.0f) << "audio from before the bypass came back";
}

INSTANTIATE_TEST_SUITE_P (RoutesAndLayouts, HostedBypass,
                          ::testing::Values (BypassCase { BypassRoute::parameter, false }, BypassCase { BypassRoute::parameter, true },
                                             BypassCase { BypassRoute::bypassedCall, false }, BypassCase { BypassRoute::bypassedCall, true }),
                          [] (const auto& info)
                          {
                              return std::string (info.param.route == BypassRoute::parameter ? "Parameter" : "BypassedCall")
                                     + (info.param.monoInput ? "_MonoToStereo" : "_Stereo");
                          });

TEST_F (HostedBrivox, ItsThreadsSleepWhileNoEditorIsOpen)
{
    // Loaded and left alone, the plug-in's threads and this host's wake only for the timers that run: the
    // parameters' state timer, at most ten calls a second, a few wake-ups each. (This host hands the plug-in its
    // run loop from the start, so the plug-in's messages come through this thread's loop; in a host that does not,
    // they are served by the plug-in's own message thread, as the LV2 plug-in's are, which the
    // PluginMessageThread tests check.) The module may have started its threads when it was scanned, so every
    // thread of this program but this one is counted.
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    pumpMessages (300);

    auto threads = threadWakeUps::threadIds();
    threads.erase (threadWakeUps::currentThreadId());
    ASSERT_FALSE (threads.empty()) << "the plug-in and this host run threads besides this one";

    for (const auto& [threadId, wakeUps] : threadWakeUps::over (threads, std::chrono::milliseconds (1500)))
        EXPECT_LE (wakeUps, 40) << "thread " << threadId;
}
