/*
 * Runs the built renderer as a separate process and judges it from outside, by its exit code, the
 * text it prints and the files it leaves behind. Each RenderTool test works in a scratch folder of
 * its own: writeWav makes the input, runRenderer starts the program and waits for it, and
 * readerFor opens the result. testTone is both the source of the input samples and the value a dry
 * render is compared with. The describe tests call makeRoll in the test process and hold the
 * program's printed values against it, so program and library have to agree.
 */
#include "roll/Roll.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

using namespace brivox;

namespace
{
    struct Result
    {
        // Stays -1 when the process could not be started, which matches neither the 0 nor the 2
        // the tests expect.
        int exitCode = -1;
        juce::String output;
    };

    /** Runs the renderer with the arguments and collects what it prints (both streams). */
    Result runRenderer (const juce::StringArray& args)
    {
        juce::StringArray command;
        command.add (BRIVOX_RENDER_PATH);
        command.addArray (args);

        juce::ChildProcess process;
        Result result;

        // Both streams arrive in one string, so a test sees what was printed but not on which
        // stream.
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return result;

        // Reading comes before waiting: a child that fills the pipe stops until somebody reads it,
        // so waiting first could stall both sides. The 60 seconds count only from the end of the
        // output.
        result.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        result.exitCode = (int) process.getExitCode();
        return result;
    }

    class RenderTool : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // createTempFile only picks a name that is not in use and makes nothing on disk, so
            // the folder has to be created here.
            folder = juce::File::createTempFile ("brivox-render-test");
            folder.createDirectory();
        }

        void TearDown() override { folder.deleteRecursively(); }

        // sample is called with the channel first, then the index. Integer depths such as the
        // default 24 round the values; a test that compares samples exactly needs 32 bits, which
        // the framework stores as floats.
        juce::File writeWav (const juce::String& name, int channels, double rate, const std::function<float (int, int)>& sample,
                             int length, int bits = 24)
        {
            auto file = folder.getChildFile (name);
            juce::WavAudioFormat wav;
            auto stream = file.createOutputStream();
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned) channels, bits, {}, 0));
            // The writer owns the stream from here and deletes it, so the unique_ptr must let go
            // or it would be deleted twice.
            stream.release();
            juce::AudioBuffer<float> buffer (channels, length);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (c, i, sample (c, i));
            writer->writeFromAudioSampleBuffer (buffer, 0, length);
            // The writer is destroyed on the way out, which completes the header's lengths and
            // closes the file, so the caller gets a finished WAV.
            return file;
        }

        // The reader takes over the stream; the true has the stream deleted when the data is not a
        // readable WAV. The result is null then, so callers assert on it before using it.
        std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& file)
        {
            juce::WavAudioFormat wav;
            return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
        }

        // Two counts that do not overlap: visible files and folders, then files whose names start
        // with a dot. Without ignoreHiddenFiles the first would count the dot files as well.
        int filesIn() const { return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*")
                                     + folder.getNumberOfChildFiles (juce::File::findFiles, ".*"); }

        juce::File folder;
    };

    // Channel 1 runs at twice the frequency of channel 0, so swapped or merged channels show up in
    // a comparison. The peak is 0.4.
    float testTone (int channel, int i) { return 0.4f * std::sin (0.01f * (float) i * (float) (channel + 1)); }
}

TEST_F (RenderTool, BadArgumentsGetOneLineAndExitTwo)
{
    // A real, readable WAV, so that a refusal comes from the arguments and not from the file. 4410
    // samples at 44100 Hz last 0.1 s.
    auto input = writeWav ("in.wav", 2, 44100.0, testTone, 4410);
    const auto in = input.getFullPathName();
    const auto out = folder.getChildFile ("out.wav").getFullPathName();

    const juce::StringArray cases[] = {
        { in },
        { in, out, "extra.wav" },
        { "--roll", "0", in, out },
        { "--roll", "10000", in, out },
        { "--roll", "7x", in, out },
        { "--roll" },
        { "--wild", "1.5", in, out },
        { "--mix", "-0.1", in, out },
        { "--mix", "half", in, out },
        { "--out", "13", in, out },
        { "--twin", "maybe", in, out },
        { "--bpm", "20", in, out },
        { "--bpm", "1000", in, out },
        { "--block", "0", in, out },
        { "--tail", "-1", in, out },
        { "--bits", "8", in, out },
        { "--frobnicate", in, out },
        { "-x", in, out },
        { "--json", in, out },
        { "--describe", "0" },
        { "--describe", "7", in },
        { "--at", "1", "roll=0", in, out },
        { "--at", "1", "roll=10000", in, out },
        { "--at", "-1", "roll=3", in, out },
        { "--at", "1x", "roll=3", in, out },
        { "--at", "1", "wild=1.5", in, out },
        { "--at", "1", "mix=half", in, out },
        { "--at", "1", "out=13", in, out },
        { "--at", "1", "twin=maybe", in, out },
        { "--at", "1", "bpm=90", in, out },
        { "--at", "1", "roll", in, out },
        { "--at", "1" },
        { "--at", "0.2", "roll=3", in, out },      // past the end of the 0.1 s input
        { "--rolls", "0-3", in, out },
        { "--rolls", "5-2", in, out },
        { "--rolls", "1,,2", in, out },
        { "--rolls", "seven", in, out },
        { "--rolls", "1-3", "-", out },
        { "--rolls", "1-3", in },
        { "--jobs", "2", in, out },
        { "--rolls", "1-3", "--jobs", "0", in, out },
        { "--rolls", "1-3", "--describe", "7" },
        { "--rolls", "", in, folder.getChildFile ("batch").getFullPathName() },
        { "--rolls=", in, folder.getChildFile ("batch").getFullPathName() },
        { "--format", "mp3", in, out },
        { "--format", "", in, out },
        { "--quality", "5", in, out },
        { "--quality", "-1", in, folder.getChildFile ("out.ogg").getFullPathName() },
        { "--bits", "24", in, folder.getChildFile ("out.ogg").getFullPathName() },
        { "--bits", "32", in, folder.getChildFile ("out.flac").getFullPathName() },
        { in, folder.getChildFile ("out.mp3").getFullPathName() },
        { "--describe", "7", "--format", "flac" },
        { "--find", "echo", "--quality", "3" },
    };

    for (const auto& args : cases)
    {
        const auto result = runRenderer (args);
        EXPECT_EQ (result.exitCode, 2) << args.joinIntoString (" ");
        EXPECT_TRUE (result.output.startsWith ("brivox-render: ")) << result.output;
        // trimEnd takes off the closing newline; one found after that means a second line.
        EXPECT_EQ (result.output.trimEnd().indexOfChar ('\n'), -1) << result.output;
    }

    EXPECT_FALSE (folder.getChildFile ("out.wav").exists());
    EXPECT_FALSE (folder.getChildFile ("batch").exists());
    // Only in.wav may remain. The count also catches outputs under other names, such as out.ogg or
    // out.flac, and leftover dot files.
    EXPECT_EQ (filesIn(), 1);
}

TEST_F (RenderTool, BadInputFilesFailWithoutTouchingAnExistingOutput)
{
    auto output = folder.getChildFile ("keep.wav");
    // Not audio at all, so that any write to the file, even of a valid WAV, changes what is read
    // back.
    output.replaceWithText ("precious");

    auto text = folder.getChildFile ("notes.wav");
    text.replaceWithText ("not audio");
    auto wide = writeWav ("wide.wav", 3, 44100.0, testTone, 1000);

    const juce::StringArray cases[] = {
        { folder.getChildFile ("missing.wav").getFullPathName(), output.getFullPathName() },
        { text.getFullPathName(), output.getFullPathName() },
        { wide.getFullPathName(), output.getFullPathName() },
        { wide.getFullPathName(), folder.getChildFile ("no/such/folder/out.wav").getFullPathName() },
    };

    for (const auto& args : cases)
    {
        const auto result = runRenderer (args);
        EXPECT_EQ (result.exitCode, 2) << result.output;
        EXPECT_TRUE (result.output.startsWith ("brivox-render: ")) << result.output;
        EXPECT_EQ (output.loadFileAsString(), "precious");
    }

    // Nothing half-written is left beside it.
    juce::Array<juce::File> left;
    folder.findChildFiles (left, juce::File::findFiles, false, "*");
    // keep.wav, notes.wav and wide.wav. Hidden files are not filtered out here, so a leftover dot
    // file would make it four.
    EXPECT_EQ (left.size(), 3);
}

TEST_F (RenderTool, DryRenderReproducesTheInputAndReplacesTheOutputWhole)
{
    // MIX 0 at 0 dB passes the dry signal, which stays below the clipper's knee.
    auto input = writeWav ("in.wav", 2, 48000.0, testTone, 48000 + 123, 32);
    auto output = folder.getChildFile ("out.wav");
    output.replaceWithText ("old content");

    // The input's 48123 samples are no multiple of the 100 given to --block: 481 blocks leave 23
    // over, so the input ends inside a block. The half-second tail adds 24000 samples at 48 kHz.
    const auto result = runRenderer ({ "--mix", "0", "--bits", "32", "--block", "100", "--tail", "0.5",
                                       input.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    auto reader = readerFor (output);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->lengthInSamples, 48000 + 123 + 24000);

    juce::AudioBuffer<float> rendered (2, (int) reader->lengthInSamples);
    reader->read (&rendered, 0, rendered.getNumSamples(), 0, true, true);

    for (int c = 0; c < 2; ++c)
    {
        // Steps of 7 keep the loop short and still reach every position within a block of 100,
        // since 7 and 100 share no factor. The comparison is exact because input and output both
        // hold 32-bit floats.
        for (int i = 0; i < 48000 + 123; i += 7)
            ASSERT_EQ (rendered.getSample (c, i), testTone (c, i)) << c << " " << i;

        // Starts at the first sample past the input: with no wet signal the tail must be exactly
        // zero.
        for (int i = 48000 + 123; i < rendered.getNumSamples(); i += 7)
            ASSERT_EQ (rendered.getSample (c, i), 0.0f);
    }

    juce::Array<juce::File> left;
    folder.findChildFiles (left, juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*");
    juce::Array<juce::File> hidden;
    folder.findChildFiles (hidden, juce::File::findFiles, false, ".*");
    // in.wav and the replaced out.wav; the hidden search would show a temporary file left beside
    // them.
    EXPECT_EQ (left.size(), 2);
    EXPECT_EQ (hidden.size(), 0);
}

TEST_F (RenderTool, MonoStaysMonoAndTheRollIsHeard)
{
    auto input = writeWav ("mono.wav", 1, 44100.0, testTone, 44100, 16);
    auto output = folder.getChildFile ("mono-out.wav");

    const auto result = runRenderer ({ "--roll", "7", "--bits", "16", input.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    auto reader = readerFor (output);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    // No --tail is given, and the output is as long as the input.
    EXPECT_EQ (reader->lengthInSamples, 44100);

    juce::AudioBuffer<float> rendered (1, 44100);
    reader->read (&rendered, 0, 44100, 0, true, false);
    // An upper bound on the peak of the whole render; the input itself peaks at 0.4.
    EXPECT_LT (rendered.getMagnitude (0, 0, 44100), 0.98f);
}

TEST_F (RenderTool, DescribeJsonHoldsTheRollBitForBit)
{
    const auto result = runRenderer ({ "--describe", "7", "--json" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto json = juce::JSON::parse (result.output);
    ASSERT_TRUE (json.isObject()) << result.output;

    // The command line names neither --wild nor --twin, so 0.5 and true are the program's
    // defaults, and changing those breaks this test.
    const auto roll = makeRoll (7, 0.5f, true);
    EXPECT_EQ ((int) json["roll"], 7);
    EXPECT_EQ ((float) (double) json["wild"], 0.5f);
    EXPECT_TRUE ((bool) json["twin"]);

    const auto* enabled = json["enabled"].getArray();
    ASSERT_NE (enabled, nullptr);
    ASSERT_EQ (enabled->size(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ ((bool) (*enabled)[i], roll.enabled[(size_t) i]) << i;

    // Floats are written so that they read back to the very same single-precision value.
    EXPECT_EQ ((float) (double) json["filterCutoff"], roll.filterCutoff);
    EXPECT_EQ ((float) (double) json["flangeRate"], roll.flangeRate);
    EXPECT_EQ ((float) (double) json["tapeTone"], roll.tapeTone);
    EXPECT_EQ ((float) (double) json["spaceAmount"], roll.spaceAmount);
    EXPECT_EQ ((int) json["crushFactor"], roll.crushFactor);
    EXPECT_EQ ((bool) json["echoPingPong"], roll.echoPingPong);
    EXPECT_EQ ((int) json["stutterEveryBeats"], roll.stutterEveryBeats);

    // The phrases, in EffectId order, as the chain view shows them.
    const auto* phrases = json["phrases"].getArray();
    ASSERT_NE (phrases, nullptr);
    ASSERT_EQ (phrases->size(), 12);
    EXPECT_EQ ((*phrases)[0].toString(), "low pass 1.6 kHz, sweeping");
    EXPECT_EQ ((*phrases)[2].toString(), "off");
    EXPECT_EQ ((*phrases)[11].toString(), "repeat 1/8 every 8 beats");

    // Turns both options away from their defaults, to show that they reach the roll and are not
    // just echoed.
    const auto twinOff = juce::JSON::parse (runRenderer ({ "--describe", "1", "--twin", "off", "--wild", "0", "--json" }).output);
    EXPECT_FALSE ((bool) twinOff["twin"]);
    EXPECT_EQ ((float) (double) twinOff["filterResonance"], makeRoll (1, 0.0f, false).filterResonance);
}

TEST_F (RenderTool, DescribeTextListsTheChainInProcessingOrder)
{
    const auto result = runRenderer ({ "--describe", "7" });
    ASSERT_EQ (result.exitCode, 0);
    auto lines = juce::StringArray::fromLines (result.output.trimEnd());
    // One heading line and eight effects; the other four of the twelve are not listed.
    ASSERT_EQ (lines.size(), 9) << result.output;
    const char* order[] = { "GRIT", "FILTER", "FLANGE", "TAPE", "PULSE", "AUTO PAN", "STUTTER", "SPACE" };
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE (lines[i + 1].contains (juce::String (i + 1) + ". " + order[i])) << lines[i + 1];

    EXPECT_TRUE (lines[1].endsWith ("drive 72%, crushed")) << lines[1];
    EXPECT_TRUE (lines[8].endsWith ("hall 36%")) << lines[8];
}

TEST_F (RenderTool, HelpAndVersion)
{
    const auto help = runRenderer ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.output.contains ("Usage: brivox-render"));

    const auto version = runRenderer ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    // The version is spelled out here and has to change together with the program's.
    EXPECT_EQ (version.output.trim(), "brivox-render 2.0.1");
}
