// The built Brivox.clap under a small CLAP host of our own (tests/host/ClapHost.h), written against the SDK's
// headers: loaded, described, played at every rate and block size, automated at odd samples, modulated, saved
// and restored (also into the VST3 and back), and its editor shown in a host window driven by the host's loop.
// brivox-render, and the processor built into this program, say what it must render.

#include "BundlePath.h"
#include "ClapHost.h"
#include "XErrorGuard.h"
#include "realtime/RealtimeWatch.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <atomic>
#include <cmath>
#include <set>
#include <thread>

namespace
{
    // Resolved during static initialisation, before any test body runs. SetUp checks that the file
    // exists, so a wrong path fails there with the full path in the message.
    const juce::File module = brivoxBundlePath ("BRIVOX_CLAP_MODULE", BRIVOX_CLAP_MODULE);
    constexpr const char* pluginId = "com.quenloft.brivox";

    // The module is loaded on the first call and stays loaded until the program ends. The tests
    // therefore share one factory, and their instances, being locals of the test bodies, are gone
    // before the module is.
    ClapHost& host()
    {
        static ClapHost loaded (module.getFullPathName().toStdString());
        return loaded;
    }

    /** The VST3 parameter ID rule, worked out here: the 31-multiplier hash of the string ID, without the sign bit. */
    clap_id expectedId (const char* parameterId)
    {
        // Unsigned, so a long ID wraps modulo 2^32 instead of overflowing. For "mix" the steps are
        // 109, then 31 * 109 + 105 = 3484, then 31 * 3484 + 120 = 108124, which is the ID.
        uint32_t hash = 0;

        // Going through unsigned char keeps a byte above 127 from being sign-extended into the
        // hash.
        for (const char* c = parameterId; *c != 0; ++c)
            hash = 31u * hash + (uint32_t) (unsigned char) *c;

        // With the top bit clear, no result can equal CLAP_INVALID_ID, which has every bit set.
        return hash & 0x7fffffffu;
    }

    /** Deterministic noise at about -10 dBFS with a tone under it. */
    juce::AudioBuffer<float> makeInput (int numChannels, int numSamples, double sampleRate, int seed)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        // The seed fixes the whole sequence, so the same arguments give the same samples on each
        // call. Tests rely on that when they send one input through several renderers.
        juce::Random random (seed);

        // The noise lies within 0.2 of zero and so does the sine, so the sum stays within 0.4 and
        // cannot clip. Adding c shifts the tone by one radian per channel, and the noise runs on
        // from one channel to the next, so left and right differ and a swap or a mono mix would
        // show.
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, 0.4f * (random.nextFloat() - 0.5f)
                                            + (float) (0.2 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / sampleRate + c)));

        return buffer;
    }

    // Returns the lowest sample index at which any channel differs, or -1 when the buffers are
    // identical. The comparison is exact, with no tolerance, because the renderers are expected to
    // agree to the bit. A NaN counts as a difference, since it equals nothing.
    int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        // A different shape is reported as a difference at sample 0. An empty buffer from a failed
        // render therefore never passes for a match with a real one.
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return 0;

        for (int i = 0; i < a.getNumSamples(); ++i)
            for (int c = 0; c < a.getNumChannels(); ++c)
                if (a.getSample (c, i) != b.getSample (c, i))
                    return i;

        return -1;
    }

    // The level over all channels together. Tests use it beside firstDifference, because two
    // silent renders would also be equal: a level above 0.01 shows that there was something to
    // compare.
    double rms (const juce::AudioBuffer<float>& buffer)
    {
        double sum = 0.0;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                sum += (double) buffer.getSample (c, i) * buffer.getSample (c, i);

        // An empty buffer would divide by zero; with a divisor of at least 1 it gives 0.0.
        return std::sqrt (sum / std::max (1, buffer.getNumChannels() * buffer.getNumSamples()));
    }

    /** brivox-render over the input with these arguments (32-bit float WAV in and out). */
    juce::AudioBuffer<float> renderWithTheRenderer (const juce::AudioBuffer<float>& input, double sampleRate, juce::StringArray arguments)
    {
        // Both files are deleted when these objects are destroyed. They are declared before the
        // reader, so the reader closes its file first.
        const juce::TemporaryFile inputFile (".wav"), outputFile (".wav");

        {
            // The inner scope matters: the writer takes over the stream, and only its destruction
            // completes the WAV header and closes the file. The child process must not open the
            // file before that.
            auto stream = inputFile.getFile().createOutputStream();
            std::unique_ptr<juce::AudioFormatWriter> writer (
                juce::WavAudioFormat().createWriterFor (stream.release(), sampleRate, (unsigned int) input.getNumChannels(), 32, {}, 0));

            if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (input, 0, input.getNumSamples()))
                return {};
        }

        // The executable has to come first and the two paths go last, with the caller's options
        // between them. The array is passed by value, so the caller's copy stays as it was.
        arguments.insert (0, BRIVOX_RENDER_PATH);
        arguments.addArray ({ "--bits", "32", inputFile.getFile().getFullPathName(), outputFile.getFile().getFullPathName() });
        juce::ChildProcess renderer;

        // Tested in order: started, finished within two minutes, exit code 0. The exit code means
        // something only once the process has ended.
        if (! renderer.start (arguments) || ! renderer.waitForProcessToFinish (120000) || renderer.getExitCode() != 0)
        {
            // ADD_FAILURE records the failure and carries on. The ASSERT macros return without a
            // value and cannot be used in a function that returns a buffer.
            ADD_FAILURE() << "brivox-render failed: " << arguments.joinIntoString (" ");
            return {};
        }

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (outputFile.getFile()));

        if (reader == nullptr)
            return {};

        // The shape comes from the file and not from the input, so a renderer that changed the
        // channel count or the length is caught by firstDifference.
        juce::AudioBuffer<float> output ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&output, 0, output.getNumSamples(), 0, true, true);
        return output;
    }

    /** Runs the input through an instance in blocks of the given size, in place, as a host does. Events are
        given by their sample in the whole render and go to the block that holds them. */
    juce::AudioBuffer<float> renderWithClap (ClapHost::Instance& instance, const juce::AudioBuffer<float>& input, int outputChannels,
                                             uint32_t blockSize, const std::vector<ClapHost::Event>& events = {},
                                             std::optional<double> tempo = std::nullopt)
    {
        // The input is copied into the output buffer, which the instance then overwrites block by
        // block, so the caller's input can be used again. There must be at least as many output
        // channels as input channels. With mono in and stereo out, the second channel starts
        // silent.
        juce::AudioBuffer<float> output (outputChannels, input.getNumSamples());
        output.clear();

        for (int c = 0; c < input.getNumChannels(); ++c)
            output.copyFrom (c, 0, input, c, 0, input.getNumSamples());

        for (uint32_t start = 0; start < (uint32_t) input.getNumSamples(); start += blockSize)
        {
            // The last block may be shorter: 24000 samples in blocks of 512 are 46 full blocks and
            // one of 448. No block is longer than blockSize, which is what the instance was
            // activated with as its maximum.
            const auto length = std::min<uint32_t> (blockSize, (uint32_t) input.getNumSamples() - start);
            std::vector<float*> outputs, inputs;

            for (int c = 0; c < outputChannels; ++c)
                outputs.push_back (output.getWritePointer (c, (int) start));

            // These point into the output buffer as well, so input channel c and output channel c
            // are the same memory.
            for (int c = 0; c < input.getNumChannels(); ++c)
                inputs.push_back (output.getWritePointer (c, (int) start));

            std::vector<ClapHost::Event> blockEvents;

            // Each event is a copy, so making its time relative to the block leaves the caller's
            // list alone. Sample 3000 belongs to the block starting at 2560 and becomes offset
            // 440. The order within a block is that of the list, so the list has to be sorted by
            // time, as CLAP requires of input events. An event past the end of the input falls in
            // no block and is dropped.
            for (auto event : events)
            {
                if (event.time >= start && event.time < start + length)
                {
                    event.time -= start;
                    blockEvents.push_back (event);
                }
            }

            instance.process (inputs, outputs, length, blockEvents, tempo);
        }

        return output;
    }

    // Uses EXPECT because ASSERT cannot be used where a value is returned. By default the host
    // offers everything in Offers.
    std::unique_ptr<ClapHost::Instance> makeInstance (ClapHost::Offers offers = {})
    {
        auto instance = host().create (pluginId, offers);
        EXPECT_NE (instance, nullptr);
        return instance;
    }

    /** Sets plain values through params->flush, as a host does while the plug-in is not processing. */
    void setValues (ClapHost::Instance& instance, const std::vector<std::pair<const char*, double>>& values)
    {
        std::vector<ClapHost::Event> events;

        // The values are plain ones, such as 2894.0 for a roll, not normalised to 0..1. The IDs
        // come from expectedId, so each use also relies on the plug-in following that rule.
        for (const auto& [id, value] : values)
            events.push_back ({ ClapHost::Event::Kind::value, 0, expectedId (id), value });

        instance.flush (events);
    }

    // Returns whether the plug-in took the layout. A missing extension counts as a refusal.
    bool selectLayout (ClapHost::Instance& instance, clap_id layout)
    {
        const auto* config = instance.extension<clap_plugin_audio_ports_config_t> (CLAP_EXT_AUDIO_PORTS_CONFIG);
        return config != nullptr && config->select (&instance.plugin(), layout);
    }

    /** The processor of this program, set up as a host would set the plug-in up. */
    std::unique_ptr<juce::AudioProcessor> makeReference (double sampleRate, int blockSize, int inputs, int outputs,
                                                         const std::vector<std::pair<const char*, double>>& values)
    {
        // createPluginFilter hands over a raw pointer that the caller owns. This is the processor
        // linked into the test program, not the one inside the loaded module.
        std::unique_ptr<juce::AudioProcessor> reference (createPluginFilter());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (inputs == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (outputs == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        // The layout has to be set before prepareToPlay, since a processor sizes its working
        // memory for its channels there. A count other than 1 means stereo here.
        reference->setBusesLayout (layout);

        // JUCE parameters are set by a normalised value, so the plain value goes through the
        // parameter's own range first. This happens before prepareToPlay, just as the tests call
        // setValues before activate, so that both sides start from the same values.
        for (const auto& [id, value] : values)
            for (auto* parameter : reference->getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == id)
                    ranged->setValueNotifyingHost (ranged->getNormalisableRange().convertTo0to1 ((float) value));

        // prepareToPlay does not store the rate and block size in the base class. Without this
        // call getSampleRate and getBlockSize would not report them.
        reference->setRateAndBufferSizeDetails (sampleRate, blockSize);
        reference->prepareToPlay (sampleRate, blockSize);
        return reference;
    }

    // The counterpart of renderWithClap for a JUCE processor, either the one linked in or a hosted
    // VST3. It cuts the input at the same places, so a result that depended on the block
    // boundaries would still be comparable.
    juce::AudioBuffer<float> renderWithProcessor (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                                  int outputChannels, int blockSize)
    {
        juce::AudioBuffer<float> output (outputChannels, input.getNumSamples());
        output.clear();

        for (int c = 0; c < input.getNumChannels(); ++c)
            output.copyFrom (c, 0, input, c, 0, input.getNumSamples());

        juce::MidiBuffer midi;

        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            // This buffer refers to a stretch of the output's own channels and copies nothing, so
            // processBlock writes its result straight into place.
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), outputChannels, start,
                                            std::min (blockSize, output.getNumSamples() - start));
            processor.processBlock (block, midi);
        }

        return output;
    }

    class ClapBrivox : public ::testing::Test
    {
    protected:
        // A fatal failure in SetUp makes gtest skip the test body. The tests can therefore use
        // host().getFactory() without checking it for null.
        void SetUp() override
        {
            ASSERT_TRUE (module.existsAsFile()) << module.getFullPathName();
            ASSERT_TRUE (host().isLoaded()) << "the module did not load: " << module.getFullPathName();
        }
    };
}

TEST_F (ClapBrivox, TheFactoryDescribesOneAudioEffectByQuenloft)
{
    const auto* factory = host().getFactory();
    // CLAP's C functions take the object they belong to as their first argument. The count is
    // asserted because the rest of the test reads index 0.
    ASSERT_EQ (factory->get_plugin_count (factory), 1u);
    const auto* descriptor = factory->get_plugin_descriptor (factory, 0);
    ASSERT_NE (descriptor, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (descriptor->clap_version));
    EXPECT_STREQ (descriptor->id, pluginId);
    EXPECT_STREQ (descriptor->name, "Brivox");
    EXPECT_STREQ (descriptor->vendor, "Quenloft");
    EXPECT_STREQ (descriptor->version, "2.0.1");
    EXPECT_GT (std::strlen (descriptor->description), 10u);

    // A set, because the order in which the features are listed does not matter. The list itself
    // ends with a null pointer.
    std::set<std::string> features;

    for (auto* const* f = descriptor->features; *f != nullptr; ++f)
        features.insert (*f);

    EXPECT_EQ (features, (std::set<std::string> { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_MONO, CLAP_PLUGIN_FEATURE_STEREO }));
    // Index 1 is one past the last plug-in and must give null, as must an ID the factory does not
    // know.
    EXPECT_EQ (factory->get_plugin_descriptor (factory, 1), nullptr);
    EXPECT_EQ (host().create ("com.quenloft.other"), nullptr);

    // Every extension a host may ask for, and none that needs an event loop the host does not offer.
    auto instance = makeInstance();
    for (const char* id : { CLAP_EXT_AUDIO_PORTS, CLAP_EXT_AUDIO_PORTS_CONFIG, CLAP_EXT_PARAMS, CLAP_EXT_STATE, CLAP_EXT_STATE_CONTEXT,
                            CLAP_EXT_LATENCY, CLAP_EXT_TAIL, CLAP_EXT_RENDER, CLAP_EXT_NOTE_PORTS, CLAP_EXT_REMOTE_CONTROLS,
                            CLAP_EXT_GUI, CLAP_EXT_POSIX_FD_SUPPORT, CLAP_EXT_TIMER_SUPPORT })
        EXPECT_NE (instance->extension<void> (id), nullptr) << id;

    EXPECT_EQ (instance->extension<void> ("clap.unknown"), nullptr);
    // The two values are eventLoop and params: this host lacks the descriptor and timer extensions
    // but still has params.
    auto withoutLoop = makeInstance ({ false, true });
    EXPECT_EQ (withoutLoop->extension<void> (CLAP_EXT_GUI), nullptr);

    const auto* notePorts = instance->extension<clap_plugin_note_ports_t> (CLAP_EXT_NOTE_PORTS);
    // The extension is there but offers no ports. The true call counts inputs and the false one
    // outputs, and a sum of 0 covers both.
    EXPECT_EQ (notePorts->count (&instance->plugin(), true) + notePorts->count (&instance->plugin(), false), 0u);

    // Latency may only be asked for once the plug-in is active, and the tail is counted in
    // samples, so it depends on the rate given here: 6 seconds at 48000 Hz are 288000 samples.
    ASSERT_TRUE (instance->activate (48000.0, 512));
    EXPECT_EQ (instance->extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY)->get (&instance->plugin()), 0u);
    EXPECT_EQ (instance->extension<clap_plugin_tail_t> (CLAP_EXT_TAIL)->get (&instance->plugin()), 6u * 48000u);

    const auto* render = instance->extension<clap_plugin_render_t> (CLAP_EXT_RENDER);
    EXPECT_FALSE (render->has_hard_realtime_requirement (&instance->plugin()));
    EXPECT_TRUE (render->set (&instance->plugin(), CLAP_RENDER_OFFLINE));

    const auto* remote = instance->extension<clap_plugin_remote_controls_t> (CLAP_EXT_REMOTE_CONTROLS);
    ASSERT_EQ (remote->count (&instance->plugin()), 1u);
    clap_remote_controls_page_t page {};
    ASSERT_TRUE (remote->get (&instance->plugin(), 0, &page));
    // A remote-controls page has eight slots. The five parameters fill the first ones in this
    // order and the others must hold CLAP_INVALID_ID, so std::equal compares all eight.
    const clap_id expectedPage[] { expectedId ("roll"), expectedId ("wild"), expectedId ("mix"), expectedId ("out"), expectedId ("twin"),
                                   CLAP_INVALID_ID, CLAP_INVALID_ID, CLAP_INVALID_ID };
    EXPECT_TRUE (std::equal (std::begin (expectedPage), std::end (expectedPage), page.param_ids));
}

TEST_F (ClapBrivox, PublishesTheFiveParametersWithTheVst3IdsRangesAndTexts)
{
    auto instance = makeInstance();
    const auto* params = instance->extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    ASSERT_EQ (params->count (&instance->plugin()), 5u);

    struct Expected
    {
        const char* id;
        const char* name;
        double minimum, maximum, defaultValue;
        bool stepped;   // else modulatable
    };

    // The order matters as well: row i is compared with the parameter at index i. A stepped
    // parameter must not be modulatable, and the others must be.
    const Expected table[] {
        { "roll", "Roll", 1.0, 9999.0, 7.0, true },
        { "wild", "Wild", 0.0, 1.0, 0.5, false },
        { "mix", "Mix", 0.0, 1.0, 1.0, false },
        { "out", "Output", -24.0, 12.0, 0.0, false },
        { "twin", "Twin dice", 0.0, 1.0, 1.0, true },
    };

    for (uint32_t i = 0; i < 5; ++i)
    {
        const auto& expected = table[i];
        SCOPED_TRACE (expected.id);
        clap_param_info_t info {};
        ASSERT_TRUE (params->get_info (&instance->plugin(), i, &info));
        EXPECT_EQ (info.id, expectedId (expected.id));
        EXPECT_STREQ (info.name, expected.name);
        EXPECT_EQ (info.min_value, expected.minimum);
        EXPECT_EQ (info.max_value, expected.maximum);
        EXPECT_EQ (info.default_value, expected.defaultValue);
        EXPECT_NE (info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, expected.stepped);
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_MODULATABLE) != 0, ! expected.stepped);
        EXPECT_EQ (instance->value (info.id), expected.defaultValue);
    }

    // Index 5 is one past the last parameter, and 12345 is the ID of none of them. Both must be
    // refused.
    clap_param_info_t info {};
    EXPECT_FALSE (params->get_info (&instance->plugin(), 5, &info));
    EXPECT_FALSE (instance->value (12345).has_value());

    // The VST3's texts, and text to value and back to the same text.
    struct TextCase
    {
        const char* id;
        double value;
        const char* text;
    };

    // 0.375 and 0.125 are exact in binary and fall halfway between two percentages: 37.5 goes up
    // to 38 and 12.5 down to 12, so a half is rounded to the even number. -3.46 shows rounding to
    // one decimal.
    const TextCase texts[] {
        { "roll", 1234.0, "1234" }, { "roll", 1.0, "1" }, { "wild", 0.375, "38%" }, { "wild", 0.125, "12%" },
        { "mix", 1.0, "100%" }, { "out", -3.46, "-3.5 dB" }, { "out", 0.0, "0.0 dB" }, { "out", 12.0, "12.0 dB" },
        { "twin", 0.0, "Off" }, { "twin", 1.0, "On" },
    };

    for (const auto& c : texts)
    {
        SCOPED_TRACE (std::string (c.id) + " " + std::to_string (c.value));
        const auto id = expectedId (c.id);
        EXPECT_EQ (instance->text (id, c.value), c.text);
        const auto back = instance->valueForText (id, c.text);
        ASSERT_TRUE (back.has_value());
        // The texts are compared and not the values, since a text has lost digits: "38%" cannot
        // bring back 0.375, but whatever it gives must be shown as "38%" again.
        EXPECT_EQ (instance->text (id, *back), c.text);
    }

    // The percent sign may be left out. Comparing the optional directly means that a text the
    // plug-in cannot read fails the check instead of dereferencing nothing.
    EXPECT_EQ (instance->valueForText (expectedId ("wild"), "50%"), 0.5);
    EXPECT_EQ (instance->valueForText (expectedId ("wild"), "50"), 0.5);
    EXPECT_EQ (instance->valueForText (expectedId ("roll"), "1179"), 1179.0);
    EXPECT_EQ (instance->text (12345, 0.0), "");
}

TEST_F (ClapBrivox, RendersWhatBrivoxRenderRendersAtEveryRateAndBlockSize)
{
    // Roll 2894 has all twelve effects on; no transport, so the processor's own 120 bpm, as the renderer's.
    for (const double rate : { 44100.0, 96000.0, 192000.0 })
    {
        const auto input = makeInput (2, (int) (rate * 0.3), rate, 3);

        // A block of 1 puts a boundary at every sample, and 31 is odd, so its boundaries drift
        // against any power of two inside the processing.
        for (const uint32_t block : { 1u, 31u, 512u, 4096u })
        {
            SCOPED_TRACE (std::to_string ((int) rate) + " Hz, blocks of " + std::to_string (block));
            // A new instance for each case, so nothing from the previous render is left in it. The
            // roll is set before activation and is in force from the first sample.
            auto instance = makeInstance();
            setValues (*instance, { { "roll", 2894.0 } });
            ASSERT_TRUE (instance->activate (rate, block));
            const auto fromClap = renderWithClap (*instance, input, 2, block);
            // The renderer gets the same block size, so both sides cut the input at the same
            // samples.
            const auto expected = renderWithTheRenderer (input, rate, { "--roll", "2894", "--block", juce::String (block) });
            EXPECT_GT (rms (fromClap), 0.01);
            EXPECT_EQ (firstDifference (fromClap, expected), -1);
        }
    }

    // The ends of the rates the processor takes.
    for (const double rate : { 8000.0, 384000.0 })
    {
        SCOPED_TRACE (std::to_string ((int) rate) + " Hz");
        const auto input = makeInput (2, (int) (rate * 0.2), rate, 4);
        auto instance = makeInstance();
        setValues (*instance, { { "roll", 1179.0 } });
        ASSERT_TRUE (instance->activate (rate, 512));
        const auto fromClap = renderWithClap (*instance, input, 2, 512);
        EXPECT_EQ (firstDifference (fromClap, renderWithTheRenderer (input, rate, { "--roll", "1179" })), -1);
    }
}

TEST_F (ClapBrivox, RendersEveryLayoutAsTheRendererAndTheProcessorDo)
{
    struct LayoutCase
    {
        clap_id layout;
        int inputs, outputs;
    };

    // Layout 0 is stereo to stereo, 1 is mono to stereo and 2 is mono to mono.
    const LayoutCase layouts[] { { 0, 2, 2 }, { 1, 1, 2 }, { 2, 1, 1 } };

    for (const auto& layout : layouts)
    {
        for (const int roll : { 7, 1179, 9999 })
        {
            SCOPED_TRACE ("layout " + std::to_string (layout.layout) + ", roll " + std::to_string (roll));
            auto instance = makeInstance();
            ASSERT_TRUE (selectLayout (*instance, layout.layout));

            // Asked after the selection, because the channel counts of the ports have to follow
            // the chosen layout.
            const auto* ports = instance->extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
            clap_audio_port_info_t in {}, out {};
            ASSERT_TRUE (ports->get (&instance->plugin(), 0, true, &in));
            ASSERT_TRUE (ports->get (&instance->plugin(), 0, false, &out));
            EXPECT_EQ (in.channel_count, (uint32_t) layout.inputs);
            EXPECT_EQ (out.channel_count, (uint32_t) layout.outputs);

            setValues (*instance, { { "roll", (double) roll } });
            ASSERT_TRUE (instance->activate (48000.0, 512));
            // The roll also serves as the seed, so each roll is heard with noise of its own.
            const auto input = makeInput (layout.inputs, 24000, 48000.0, roll);
            const auto fromClap = renderWithClap (*instance, input, layout.outputs, 512);
            EXPECT_GT (rms (fromClap), 0.01);

            // The processor is the reference for all three layouts, including mono to stereo,
            // which the renderer cannot produce.
            auto reference = makeReference (48000.0, 512, layout.inputs, layout.outputs, { { "roll", (double) roll } });
            EXPECT_EQ (firstDifference (fromClap, renderWithProcessor (*reference, input, layout.outputs, 512)), -1);

            // The renderer keeps the input's channels: mono in, mono out; stereo in, stereo out.
            if (layout.inputs == layout.outputs)
                EXPECT_EQ (firstDifference (fromClap, renderWithTheRenderer (input, 48000.0, { "--roll", juce::String (roll) })), -1);
        }
    }

    // Layouts are chosen while the plug-in is inactive, and only those on offer.
    auto instance = makeInstance();
    // There is no layout 7. Layout 2 was accepted in the loop above, so its refusal below comes
    // from the instance being active.
    EXPECT_FALSE (selectLayout (*instance, 7));
    ASSERT_TRUE (instance->activate (48000.0, 512));
    EXPECT_FALSE (selectLayout (*instance, 2));
}

TEST_F (ClapBrivox, ParameterEventsApplyAtTheirSampleAsBrivoxRenderAt)
{
    // At 48 kHz in blocks of 512 these samples fall at offsets 440, 224, 152 and 448 of their blocks.
    constexpr double rate = 48000.0;
    const auto input = makeInput (2, (int) (rate * 0.75), rate, 11);
    // Each --at time below is the sample divided by 48000: 3000 is 0.0625 s, 12000 is 0.25, 15000
    // is 0.3125, 24000 is 0.5 and 27000 is 0.5625. These fractions are exact in binary, so no
    // rounding can move a change by a sample. The last one falls at offset 376 of its block.
    const std::vector<ClapHost::Event> events {
        { ClapHost::Event::Kind::value, 3000, expectedId ("mix"), 0.4 },
        { ClapHost::Event::Kind::value, 12000, expectedId ("roll"), 1179.0 },
        { ClapHost::Event::Kind::value, 15000, expectedId ("wild"), 0.8 },
        { ClapHost::Event::Kind::value, 24000, expectedId ("out"), -6.0 },
        { ClapHost::Event::Kind::value, 27000, expectedId ("twin"), 0.0 },
    };

    // No values are set here: the instance starts from its defaults, which is why the renderer is
    // given --roll 7.
    auto instance = makeInstance();
    ASSERT_TRUE (instance->activate (rate, 512));
    const auto fromClap = renderWithClap (*instance, input, 2, 512, events);
    const auto expected = renderWithTheRenderer (input, rate, { "--roll", "7", "--at", "0.0625", "mix=0.4", "--at", "0.25", "roll=1179",
                                                                "--at", "0.3125", "wild=0.8", "--at", "0.5", "out=-6",
                                                                "--at", "0.5625", "twin=off" });
    EXPECT_EQ (firstDifference (fromClap, expected), -1);

    // After the render the host reads back the last automated values, not the ones the instance
    // started with.
    EXPECT_EQ (instance->value (expectedId ("roll")), 1179.0);
    EXPECT_EQ (instance->value (expectedId ("twin")), 0.0);
    EXPECT_TRUE (instance->takeSent().empty()) << "the host's own changes are not sent back";

    // The tempo comes from the host's transport.
    auto steady = makeInstance();
    setValues (*steady, { { "roll", 2894.0 } });
    ASSERT_TRUE (steady->activate (rate, 512));
    // The tempo goes with every block. 96 bpm differs from the processor's own 120, so a transport
    // that was ignored would give another sound wherever an effect follows the tempo.
    const auto at96 = renderWithClap (*steady, input, 2, 512, {}, 96.0);
    EXPECT_EQ (firstDifference (at96, renderWithTheRenderer (input, rate, { "--roll", "2894", "--bpm", "96" })), -1);
}

TEST_F (ClapBrivox, DeactivatingAndActivatingAgainSoundsAsAFreshInstance)
{
    // The input is made for 48 kHz, but the first two renders run at 96 kHz. What they sound like
    // is of no interest; they only fill the instance with state from another rate, block size and
    // roll.
    const auto input = makeInput (2, 24000, 48000.0, 5);
    auto used = makeInstance();
    ASSERT_TRUE (used->activate (96000.0, 256));

    for (const double roll : { 2894.0, 100.0 })
    {
        setValues (*used, { { "roll", roll } });
        renderWithClap (*used, input, 2, 256);
    }

    // The new roll is set while the instance is inactive, and the next activation changes both the
    // rate and the maximum block size.
    used->deactivate();
    setValues (*used, { { "roll", 9999.0 } });
    ASSERT_TRUE (used->activate (48000.0, 512));
    const auto afterReuse = renderWithClap (*used, input, 2, 512);

    auto fresh = makeInstance();
    setValues (*fresh, { { "roll", 9999.0 } });
    ASSERT_TRUE (fresh->activate (48000.0, 512));
    // The comparison is exact, so any sample of an old tail or any position carried over from the
    // earlier renders would show.
    EXPECT_EQ (firstDifference (afterReuse, renderWithClap (*fresh, input, 2, 512)), -1);
}

TEST_F (ClapBrivox, ModulationAddsToTheAutomatedValueWhileItLastsAndIsNeverStored)
{
    const auto input = makeInput (2, 24000, 48000.0, 9);
    const auto wild = expectedId ("wild"), mix = expectedId ("mix"), roll = expectedId ("roll");

    // WILD automated at 0.3 and modulated by 0.4 from the first sample sounds as WILD 0.7 does.
    auto modulated = makeInstance();
    setValues (*modulated, { { "roll", 1179.0 }, { "wild", 0.3 } });
    ASSERT_TRUE (modulated->activate (48000.0, 512));
    // The modulation of ROLL must have no effect: if it were added, the roll would be 1679 instead
    // of 1179 and the render would differ from the plain one.
    const auto heard = renderWithClap (*modulated, input, 2, 512, { { ClapHost::Event::Kind::modulation, 0, wild, 0.4 },
                                                                     { ClapHost::Event::Kind::modulation, 0, roll, 500.0 } });
    auto plain = makeInstance();
    setValues (*plain, { { "roll", 1179.0 }, { "wild", 0.7 } });
    ASSERT_TRUE (plain->activate (48000.0, 512));
    EXPECT_EQ (firstDifference (heard, renderWithClap (*plain, input, 2, 512)), -1) << "ROLL takes no modulation";

    // The host reads back, and the state stores, the automated value.
    EXPECT_EQ (modulated->value (wild), 0.3);
    auto unmodulated = makeInstance();
    setValues (*unmodulated, { { "roll", 1179.0 }, { "wild", 0.3 } });
    // The other instance has only had its values set. Equal bytes mean that neither the modulation
    // nor the playing has left a trace in the state.
    EXPECT_EQ (modulated->saveState(), unmodulated->saveState());

    // A new automated value while modulated, and the modulation of MIX beyond its range, held at its end.
    renderWithClap (*modulated, makeInput (2, 512, 48000.0, 1), 2, 512, { { ClapHost::Event::Kind::value, 0, wild, 0.2 },
                                                                          { ClapHost::Event::Kind::modulation, 0, mix, 5.0 } });
    // WILD is still modulated by 0.4, so 0.2 and not 0.6 shows that the new value replaced the one
    // underneath. MIX was never automated and reads its default of 1.0 in spite of the 5.0 added
    // to it.
    EXPECT_EQ (modulated->value (wild), 0.2);
    EXPECT_EQ (modulated->value (mix), 1.0);

    // When the modulation ends the automated value is heard again; a new activation ends it too.
    auto ended = makeInstance();
    setValues (*ended, { { "roll", 1179.0 }, { "wild", 0.3 } });
    ASSERT_TRUE (ended->activate (48000.0, 512));
    // Two blocks are played with the modulation on, and no event takes it back to 0. It has to be
    // the deactivation that ends it.
    renderWithClap (*ended, makeInput (2, 1024, 48000.0, 2), 2, 512, { { ClapHost::Event::Kind::modulation, 0, wild, 0.4 } });
    ended->deactivate();
    ASSERT_TRUE (ended->activate (48000.0, 512));
    // This instance has only been read from so far and still holds roll 1179 and WILD 0.3, the
    // values that the other one must have gone back to.
    ASSERT_TRUE (unmodulated->activate (48000.0, 512));
    EXPECT_EQ (firstDifference (renderWithClap (*ended, input, 2, 512), renderWithClap (*unmodulated, input, 2, 512)), -1);
}

TEST_F (ClapBrivox, AStateIsTheVst3sStateAndComesBackAsItWasSaved)
{
    // Each value differs from its parameter's default, so a parameter that was left out when
    // saving or loading would show up as its default.
    const std::vector<std::pair<const char*, double>> session { { "roll", 1234.0 }, { "wild", 0.25 }, { "mix", 0.8 },
                                                                { "out", -6.0 }, { "twin", 0.0 } };
    auto first = makeInstance();
    setValues (*first, session);
    const auto saved = first->saveState();
    ASSERT_TRUE (saved.has_value());

    // The processor's own block, as the VST3 stores it for the same values.
    auto reference = makeReference (48000.0, 512, 2, 2, session);
    juce::MemoryBlock expected;
    reference->getStateInformation (expected);
    // A comparison byte by byte, not of the parsed values: the two formats are to store the same
    // block.
    EXPECT_EQ (*saved, std::vector<uint8_t> ((const uint8_t*) expected.getData(), (const uint8_t*) expected.getData() + expected.getSize()));

    // Every context gets the same block.
    const auto* context = first->extension<clap_plugin_state_context_t> (CLAP_EXT_STATE_CONTEXT);
    ASSERT_NE (context, nullptr);

    // Loaded into another instance: the same values, the host asked to read them, the same sound.
    auto second = makeInstance();
    ASSERT_TRUE (second->loadState (*saved));
    // One load asks the host once to read the values again, not once per parameter.
    EXPECT_EQ (second->valueRescans, 1);

    // The tolerance allows for a value that has passed through a float on its way: 0.8 as a float
    // is about 1.2e-8 too large.
    for (const auto& [id, value] : session)
        EXPECT_NEAR (*second->value (expectedId (id)), value, 1.0e-6) << id;

    const auto input = makeInput (2, 24000, 48000.0, 4);
    ASSERT_TRUE (first->activate (48000.0, 512));
    ASSERT_TRUE (second->activate (48000.0, 512));
    EXPECT_EQ (firstDifference (renderWithClap (*first, input, 2, 512), renderWithClap (*second, input, 2, 512)), -1);
}

TEST_F (ClapBrivox, AMalformedStateFailsAndChangesNothing)
{
    auto instance = makeInstance();
    // Neither value is a default, so a failed load that reset the parameters would be noticed too.
    setValues (*instance, { { "roll", 4321.0 }, { "mix", 0.6 } });
    const auto before = instance->saveState();
    ASSERT_TRUE (before.has_value());

    // Packs the text as JUCE packs a state, with its header, so that these cases get past the
    // framing and are judged by their XML. The text has to parse, because the result is
    // dereferenced.
    const auto xmlBlock = [] (const juce::String& text)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), block);
        return std::vector<uint8_t> ((const uint8_t*) block.getData(), (const uint8_t*) block.getData() + block.getSize());
    };

    // The first half of a valid state: it begins correctly and breaks off in the middle.
    std::vector<uint8_t> truncated (before->begin(), before->begin() + (long) before->size() / 2);
    std::vector<uint8_t> noise (300);
    // A fixed seed, so the noise is the same on each run and a failure can be repeated.
    juce::Random random (7);

    for (auto& b : noise)
        b = (uint8_t) random.nextInt (256);

    // 2 << 20 is 2097152, so this is two mebibytes of the letter x.
    std::vector<uint8_t> huge (2 << 20, 'x');

    const std::pair<const char*, std::vector<uint8_t>> cases[] {
        { "empty", {} },
        { "noise", noise },
        { "cut in half", truncated },
        { "another root", xmlBlock ("<Other><PARAM id=\"roll\" value=\"99\"/></Other>") },
        { "a repeated attribute", xmlBlock ("<Brivox><PARAM id=\"roll\" value=\"99\" value=\"98\"/></Brivox>") },
        { "larger than any state", huge },
    };

    // All cases go to the same instance, one after the other, so each also starts from what the
    // previous failures left behind. A partly applied state would show as roll 99 or 98 instead of
    // 4321, and a request to read the values again would raise valueRescans above 0 for good.
    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (instance->loadState (bytes));
        EXPECT_EQ (instance->saveState(), before);
        EXPECT_EQ (instance->value (expectedId ("roll")), 4321.0);
        EXPECT_EQ (instance->valueRescans, 0);
    }
}

TEST_F (ClapBrivox, TheStateMovesToTheVst3AndBack)
{
    juce::AudioPluginFormatManager formats;
    // The format manager takes ownership of the format.
    formats.addFormat (new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> found;
    formats.getFormat (0)->findAllTypesForFile (found, brivoxBundlePath ("BRIVOX_VST3_BUNDLE", BRIVOX_VST3_BUNDLE).getFullPathName());
    ASSERT_EQ (found.size(), 1);
    juce::String error;
    auto vst3 = formats.createPluginInstance (*found[0], 48000.0, 512, error);
    ASSERT_NE (vst3, nullptr) << error;

    // CLAP to VST3: the block goes in as the component state of the framework's hosting.
    auto clap = makeInstance();
    setValues (*clap, { { "roll", 2222.0 }, { "wild", 0.75 }, { "out", -3.0 } });
    const auto saved = clap->saveState();
    ASSERT_TRUE (saved.has_value());

    // JUCE's VST3 hosting keeps a plug-in's state as XML with the component's bytes as text in an
    // IComponent element. MemoryBlock's encoding is JUCE's own and not standard base64, so the way
    // back below has to use fromBase64Encoding.
    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (juce::MemoryBlock (saved->data(), saved->size()).toBase64Encoding());
    juce::MemoryBlock hostBlock;
    juce::AudioProcessor::copyXmlToBinary (hostState, hostBlock);
    vst3->setStateInformation (hostBlock.getData(), (int) hostBlock.getSize());

    // The hosted parameters are found by their display name, so the parameter with the ID "out" is
    // looked up as "Output".
    const std::pair<const char*, const char*> texts[] { { "Roll", "2222" }, { "Wild", "75%" }, { "Output", "-3.0 dB" } };

    for (const auto& [name, text] : texts)
        for (auto* parameter : vst3->getParameters())
            if (parameter->getName (64) == name)
                EXPECT_EQ (parameter->getText (parameter->getValue(), 64), text) << name;

    const auto input = makeInput (2, 24000, 48000.0, 8);
    ASSERT_TRUE (clap->activate (48000.0, 512));
    vst3->prepareToPlay (48000.0, 512);
    // A hosted plug-in is a juce::AudioProcessor too, so the function that drives the built-in
    // processor can drive it as well.
    const auto fromVst3 = renderWithProcessor (*vst3, input, 2, 512);
    EXPECT_EQ (firstDifference (renderWithClap (*clap, input, 2, 512), fromVst3), -1);
    vst3->releaseResources();

    // VST3 to CLAP: its component state is our block again.
    juce::MemoryBlock vst3Block;
    vst3->getStateInformation (vst3Block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (vst3Block.getData(), (int) vst3Block.getSize());
    ASSERT_NE (xml, nullptr);
    juce::MemoryBlock component;
    // This undoes toBase64Encoding and leaves the component's bytes without the wrapping of the
    // hosting.
    ASSERT_TRUE (component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()));
    auto back = makeInstance();
    ASSERT_TRUE (back->loadState (std::vector<uint8_t> ((const uint8_t*) component.getData(),
                                                        (const uint8_t*) component.getData() + component.getSize())));
    EXPECT_EQ (back->value (expectedId ("roll")), 2222.0);
    // The block has gone from CLAP to VST3 and back and must still be the same bytes, not merely
    // the same values.
    EXPECT_EQ (back->saveState(), saved);
}

TEST_F (ClapBrivox, ProcessingAllocatesNothingAndTakesNoLock)
{
    auto instance = makeInstance();
    ASSERT_TRUE (instance->activate (48000.0, 512));
    // An optional, so that the watch can be made right before the plug-in's process and ended
    // right after it, on the processing thread. The counts have to be copied out before the reset,
    // as the watch is gone afterwards. Each block overwrites them, so after a loop they are those
    // of its last block.
    std::optional<RealtimeWatch> watch;
    RealtimeWatch::Counts counts;
    instance->beforeProcess = [&] { watch.emplace(); };
    instance->afterProcess = [&] { counts = watch->getCounts(); watch.reset(); };

    juce::AudioBuffer<float> buffer (2, 512);
    // The buffer is cleared each time because processing is in place: it would otherwise hold the
    // previous block's output as the next input.
    const auto run = [&] (const std::vector<ClapHost::Event>& events)
    {
        buffer.clear();
        instance->process ({ buffer.getWritePointer (0), buffer.getWritePointer (1) }, { buffer.getWritePointer (0), buffer.getWritePointer (1) },
                           512, events, 120.0);
    };

    for (int block = 0; block < 50; ++block)
        run ({});

    EXPECT_TRUE (counts.isClean()) << (counts.firstCall != nullptr ? counts.firstCall : "");

    // Parameter events split the block and go to the parameters as the framework's wrappers hand them over: no
    // allocation, no system call (the parameters' listener lock, uncontended, is the framework's own).
    for (int block = 0; block < 20; ++block)
    {
        // The offsets 17, 200 and 301 cut the block of 512 into stretches of 17, 183, 101 and 211
        // samples. The roll goes from 100 to 119 over the loop, so each block brings a real
        // change.
        run ({ { ClapHost::Event::Kind::value, 17, expectedId ("roll"), 100.0 + block },
               { ClapHost::Event::Kind::modulation, 200, expectedId ("wild"), 0.1 },
               { ClapHost::Event::Kind::value, 301, expectedId ("mix"), 0.5 } });
        // These counts are checked one by one, and not through isClean as above, because the
        // listener lock is accepted here. firstCall names what was caught and may be null, which
        // must not be streamed as a string.
        EXPECT_EQ (counts.allocations, 0) << (counts.firstCall != nullptr ? counts.firstCall : "");
        EXPECT_EQ (counts.deallocations, 0) << (counts.firstCall != nullptr ? counts.firstCall : "");
        EXPECT_EQ (counts.systemCalls, 0) << (counts.firstCall != nullptr ? counts.firstCall : "");
    }
}

TEST_F (ClapBrivox, ManyInstancesPlaySideBySideOnThreadsOfTheirOwn)
{
    constexpr int count = 8;
    const auto input = makeInput (2, 48000, 48000.0, 6);
    std::vector<std::unique_ptr<ClapHost::Instance>> instances;
    // Sized in advance, so each thread assigns to an element of its own and the vector never
    // reallocates while they run.
    std::vector<juce::AudioBuffer<float>> outputs (count);

    for (int i = 0; i < count; ++i)
    {
        instances.push_back (makeInstance());
        // Even instances play roll 2894 and odd ones 2895, so neighbours do different work at the
        // same time.
        setValues (*instances.back(), { { "roll", 2894.0 + (i % 2) } });
        ASSERT_TRUE (instances.back()->activate (48000.0, 256));
    }

    std::vector<std::thread> threads;

    // The index is captured by value, since the loop changes i while the threads run. The input is
    // shared, but it is only read.
    for (int i = 0; i < count; ++i)
        threads.emplace_back ([&, i] { outputs[(size_t) i] = renderWithClap (*instances[(size_t) i], input, 2, 256); });

    // All threads have to be joined before the outputs are read, and before the locals they refer
    // to are destroyed.
    for (auto& t : threads)
        t.join();

    // Each output is compared with the first one of its roll: 2, 4 and 6 with 0, and 3, 5 and 7
    // with 1.
    for (int i = 2; i < count; ++i)
        EXPECT_EQ (firstDifference (outputs[(size_t) i], outputs[(size_t) (i % 2)]), -1) << i;

    // The two rolls must sound different. If they did not, the comparisons above could not tell
    // whether instances had mixed up their settings.
    EXPECT_NE (firstDifference (outputs[0], outputs[1]), -1);
}

TEST_F (ClapBrivox, TheEditorOpensInAHostWindowDrivenByTheHostsLoop)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        GTEST_SKIP() << "no display: run the suite under xvfb-run";

    // As a host does: without a window manager some atoms the framework asks for do not exist.
    const XErrorGuard tolerateXErrors;

    // Created after the error guard, and so destroyed before it: the guard is still in place while
    // the editor and the instance shut down.
    auto instance = makeInstance();
    const auto* gui = instance->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    ASSERT_NE (gui, nullptr);
    // This reference is valid only as long as the instance lives. It must not be used after the
    // reset at the end of the test.
    const auto& plugin = instance->plugin();
    EXPECT_TRUE (gui->is_api_supported (&plugin, CLAP_WINDOW_API_X11, false));
    // The last argument asks for a floating window. The editor can only be embedded in a window of
    // the host.
    EXPECT_FALSE (gui->is_api_supported (&plugin, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (gui->is_api_supported (&plugin, CLAP_WINDOW_API_WAYLAND, false));

    // The framework's message queue is in the host's hands from the start.
    EXPECT_FALSE (instance->registeredFds.empty());

    ASSERT_TRUE (gui->create (&plugin, CLAP_WINDOW_API_X11, false));

    // X11 sizes are physical pixels: at the host's scale of 2 the editor takes twice as many each way.
    uint32_t width = 0, height = 0, scaledWidth = 0, scaledHeight = 0;
    // The scale of 2 is tried first and then set back to 1, so the unscaled size is the one in
    // force when the host window is made.
    EXPECT_TRUE (gui->set_scale (&plugin, 2.0));
    ASSERT_TRUE (gui->get_size (&plugin, &scaledWidth, &scaledHeight));
    EXPECT_TRUE (gui->set_scale (&plugin, 1.0));
    ASSERT_TRUE (gui->get_size (&plugin, &width, &height));
    EXPECT_GT (width, 400u);
    EXPECT_GT (height, 300u);
    EXPECT_EQ (scaledWidth, 2 * width);
    EXPECT_EQ (scaledHeight, 2 * height);
    EXPECT_FALSE (gui->set_scale (&plugin, 0.0));
    EXPECT_FALSE (gui->can_resize (&plugin));
    // Creating the editor has registered one timer with the host, which must be gone again after
    // destroy.
    EXPECT_EQ (instance->timers.size(), 1u);

    const auto root = DefaultRootWindow (display);
    // The window gets exactly the editor's size and a plain background, so until the editor
    // paints, one colour is all there is to read.
    const auto parent = XCreateSimpleWindow (display, root, 0, 0, width, height, 0, 0, 0x123456);

    // The suite's other programs open windows on the same display, which may cover this one: redirected, the
    // window and the editor's inside it keep their pixels in a picture of their own, which is what is read back.
    int compositeEvent = 0, compositeError = 0;
    ASSERT_TRUE (XCompositeQueryExtension (display, &compositeEvent, &compositeError)) << "the display lacks Composite";
    XCompositeRedirectWindow (display, parent, CompositeRedirectAutomatic);
    XMapWindow (display, parent);
    // The plug-in talks to the X server over a connection of its own. XSync waits until the server
    // has handled the requests made here, so the window exists before its ID is passed on.
    XSync (display, False);

    clap_window_t window {};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    ASSERT_TRUE (gui->set_parent (&plugin, &window));
    ASSERT_TRUE (gui->show (&plugin));

    // Only the host's loop runs the framework's: its descriptors (the X connection among them now) and its timer.
    // The editor has painted when the host window shows more than its own background colour. On a loaded machine
    // the first paint may take a while, so the loop runs in slices until it has (or a generous limit passes).
    const auto coloursShown = [&]
    {
        // Looks at every seventh pixel each way and counts the distinct colours. If the image
        // cannot be read the count is 0, which the loop below takes as not painted yet.
        std::set<unsigned long> colours;

        if (auto* image = XGetImage (display, parent, 0, 0, width, height, AllPlanes, ZPixmap))
        {
            for (uint32_t y = 0; y < height; y += 7)
                for (uint32_t x = 0; x < width; x += 7)
                    colours.insert (XGetPixel (image, (int) x, (int) y));

            XDestroyImage (image);
        }

        return colours.size();
    };

    int fdCalls = 0, timerCalls = 0;

    // At most 80 slices of 250 ms, which is 20 seconds. The loop goes on while any of the three is
    // missing: a descriptor callback, more than 20 timer callbacks, more than 32 colours. The
    // colours come last, so the image is fetched only once the two counts are reached.
    for (int slice = 0; slice < 80 && (fdCalls == 0 || timerCalls <= 20 || coloursShown() <= 32u); ++slice)
    {
        const auto [fds, timerTicks] = instance->runEventLoop (250);
        fdCalls += fds;
        timerCalls += timerTicks;
    }

    EXPECT_GT (fdCalls, 0);
    EXPECT_GT (timerCalls, 20);
    // At least two descriptors: the framework's message queue and its X connection.
    EXPECT_GE (instance->registeredFds.size(), 2u);
    EXPECT_GT (coloursShown(), 32u);

    ::Window rootReturn = 0, parentReturn = 0, *children = nullptr;
    unsigned int numChildren = 0;
    // Xlib allocates the list of children and the caller frees it; with no children the pointer
    // stays null.
    XQueryTree (display, parent, &rootReturn, &parentReturn, &children, &numChildren);
    EXPECT_EQ (numChildren, 1u) << "the editor's window sits in the host's";

    if (children != nullptr)
        XFree (children);

    // The editor goes first and the host window after it, since the editor's window sits inside
    // the host's. The loop runs once more in between, so that whatever closing has left in the
    // queue is handled while the window still exists.
    EXPECT_TRUE (gui->hide (&plugin));
    gui->destroy (&plugin);
    EXPECT_TRUE (instance->timers.empty());
    instance->runEventLoop (100);

    XDestroyWindow (display, parent);
    XCloseDisplay (display);

    // The descriptors are registered with the first instance alive; when it goes, the next one's host gets them.
    auto next = makeInstance();
    EXPECT_TRUE (next->registeredFds.empty());
    instance.reset();
    EXPECT_GE (next->registeredFds.size(), 2u);
}
