// --at: parameter changes at exact samples, compared with the processor driven directly, block by block,
// with the same changes made at the same samples.

#include "tools/RenderToolHelpers.h"

#include "plugin/BrivoxProcessor.h"
#include "roll/ChainDescription.h"
#include "roll/Roll.h"

using namespace brivox;

#if ! JUCE_WINDOWS

using namespace rendertest;

namespace
{
    // Checks that parameter changes given to the renderer by time take effect at their exact
    // sample. The fixture writes one two-second stereo signal to in.wav; render sends that file
    // through the real program, while driveDirectly runs the same samples through a processor
    // inside the test, splitting blocks where changes fall. The two results are compared bit for
    // bit, so both sides have to use the same rate, block size, tempo and starting roll. Other
    // tests read the text and JSON of --describe, and check that a change past the end leaves an
    // existing output file alone.
    constexpr double sampleRate = 48000.0;
    constexpr int frames = 96000;
    // render passes this number as --block 100 and the tempo as --bpm 97, written out by hand:
    // change them together, or the two sides no longer run alike.
    constexpr int blockSize = 100;
    constexpr double bpm = 97.0;

    // The generator is seeded afresh from i and channel, so a sample's value does not depend on
    // the order of the calls.
    float inputSample (int channel, int i)
    {
        juce::Random noise (i * 2 + channel);
        return 0.3f * std::sin (0.02f * (float) i * (float) (channel + 1)) + 0.1f * (noise.nextFloat() - 0.5f);
    }

    class Tempo : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm);
            info.setIsPlaying (true);
            return info;
        }
    };

    struct Change
    {
        // Counted from the start of the whole signal, not of a block.
        juce::int64 sample;
        const char* parameter;
        float value;
    };

    // Takes the value in the parameter's own units, such as -6 for "out", and maps it to the 0 to
    // 1 that setValueNotifyingHost expects. The id has to be one the processor has.
    void setParameter (BrivoxProcessor& processor, const juce::String& id, float value)
    {
        processor.parameters.getParameter (id)->setValueNotifyingHost (processor.parameters.getParameterRange (id).convertTo0to1 (value));
    }

    /** What a host does: blocks of blockSize from the start, each split where a change falls. */
    juce::AudioBuffer<float> driveDirectly (const juce::AudioBuffer<float>& input, int roll, const std::vector<Change>& changes)
    {
        std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
        auto& processor = dynamic_cast<BrivoxProcessor&> (*plugin);
        Tempo tempo;
        // Set before prepareToPlay, so the processor is prepared with the starting roll already in
        // place.
        setParameter (processor, "roll", (float) roll);
        processor.setPlayHead (&tempo);
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        // A copy of the input, processed in place; the caller's buffer stays as it was for the
        // next run.
        auto output = input;
        juce::MidiBuffer midi;
        size_t next = 0;

        for (int start = 0; start < frames; start += blockSize)
        {
            const int length = juce::jmin (blockSize, frames - start);
            int from = start;

            auto process = [&] (int begin, int end)
            {
                // This buffer only refers to the samples of output, so what processBlock writes
                // lands there directly.
                juce::AudioBuffer<float> part (output.getArrayOfWritePointers(), 2, begin, end - begin);
                processor.processBlock (part, midi);
            };

            // Changes have to be sorted by sample, as next only moves forward. For 12010 the block
            // from 12000 is processed as 12000 to 12010, the value is set, and 12010 to 12100
            // follows. A change on a block's end is left for the next block.
            while (next < changes.size() && changes[next].sample < start + length)
            {
                // A change at the block's start, or a second one at the same sample, must not
                // cause a block of no samples.
                if (changes[next].sample > from)
                {
                    process (from, (int) changes[next].sample);
                    from = (int) changes[next].sample;
                }

                setParameter (processor, changes[next].parameter, changes[next].value);
                ++next;
            }

            if (from < start + length)
                process (from, start + length);
        }

        return output;
    }

    // Returns the first frame at which either channel differs, or -1. The comparison is exact and
    // covers only the shorter length, so a missing end has to be caught by a separate length
    // check.
    int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int i = 0; i < juce::jmin (a.getNumSamples(), b.getNumSamples()); ++i)
            for (int c = 0; c < 2; ++c)
                if (a.getSample (c, i) != b.getSample (c, i))
                    return i;

        return -1;
    }
}

class RenderChanges : public RenderFolder
{
protected:
    void SetUp() override
    {
        RenderFolder::SetUp();
        input.setSize (2, frames);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                input.setSample (c, i, inputSample (c, i));

        juce::WavAudioFormat wav;
        // At 32 bits the WAV writer stores floats, so the program reads the very samples that
        // driveDirectly gets. The writer owns the stream and completes the file when it is
        // destroyed at the end of SetUp.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (folder.getChildFile ("in.wav")),
                                                                              sampleRate, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (input, 0, frames);
    }

    juce::AudioBuffer<float> render (const juce::StringArray& extra)
    {
        juce::StringArray args { "--roll", "7", "--bpm", "97", "--block", "100", "--bits", "32" };
        args.addArray (extra);
        args.add (path ("in.wav"));
        args.add (path ("out.wav"));
        // A test may render more than once; without this, a failed run could pass off the previous
        // result as its own.
        folder.getChildFile ("out.wav").deleteFile();
        const auto run = runRenderer (args);
        // An ASSERT would not compile here, because it returns nothing from a function that has to
        // return a buffer.
        EXPECT_EQ (run.exitCode, 0) << run.err;
        return readAudio (folder.getChildFile ("out.wav"));
    }

    juce::AudioBuffer<float> input;
};

TEST_F (RenderChanges, ChangesApplyAtExactlyTheirSampleAsADirectlyDrivenProcessorHearsThem)
{
    // 0.25021 s is sample 12010.08, 1.5 beats at 97 bpm are 0.92783505 s, sample 44536.08: neither on a block edge.
    const std::vector<Change> changes {
        { 12010, "roll", 1179.0f }, { 44536, "wild", 0.9f }, { 52817, "mix", 0.3f }, { 62410, "twin", 0.0f }, { 70003, "out", -6.0f },
        { 80555, "roll", 2894.0f },
    };

    // At 48000 Hz, 1.10036 s is sample 52817.28 and becomes 52817, while 1.678229 s is sample
    // 80554.992 and becomes 80555: times go to the nearest sample, they are not cut off.
    const auto rendered = render ({ "--at", "0.25021", "roll=1179", "--at", "1.5b", "wild=0.9", "--at", "1.10036", "mix=0.3",
                                    "--at", "1.30021", "twin=off", "--at", "1.458396", "out=-6", "--at", "1.678229", "roll=2894" });
    ASSERT_EQ (rendered.getNumSamples(), frames);

    const auto direct = driveDirectly (input, 7, changes);
    EXPECT_EQ (firstDifference (rendered, direct), -1);

    // Before the first change the render is the unchanged one; the roll's switch fade starts at its very sample.
    const auto unchanged = driveDirectly (input, 7, {});
    EXPECT_EQ (firstDifference (rendered, unchanged), 12010);

    // Each change on its own shows at its own sample, not at the block edge before or after it.
    for (const auto& change : changes)
    {
        const auto alone = driveDirectly (input, 7, { change });
        const auto firstChanged = firstDifference (alone, unchanged);
        EXPECT_GE (firstChanged, (int) change.sample) << change.parameter;
        // The 32 samples leave room for a change that is not audible at once, yet stay short of
        // the next block edge: the closest one, 80600, comes 45 samples after the change at 80555.
        EXPECT_LT (firstChanged, (int) change.sample + 32) << change.parameter;
    }
}

TEST_F (RenderChanges, ChangesInAnyOrderOnTheCommandLineApplyInTimeOrder)
{
    // 0.5 s and 1 s are samples 24000 and 48000, both on block edges, so here only the order
    // matters and no block is split.
    const auto inOrder = render ({ "--at", "0.5", "roll=3", "--at", "1", "roll=4" });
    const auto reversed = render ({ "--at", "1", "roll=4", "--at", "0.5", "roll=3" });
    EXPECT_EQ (firstDifference (inOrder, reversed), -1);
    EXPECT_EQ (firstDifference (inOrder, driveDirectly (input, 7, { { 24000, "roll", 3.0f }, { 48000, "roll", 4.0f } })), -1);
}

TEST_F (RenderChanges, DescribeListsTheChainsInTimeOrder)
{
    const auto run = runRenderer ({ "--describe", "7", "--bpm", "60", "--at", "3", "mix=0.5", "--at", "2b", "roll=1179", "--at", "2", "wild=0" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto lines = juce::StringArray::fromLines (juce::String (run.out).trimEnd());

    // Roll 7, then at 2 s (2 beats at 60 bpm and the WILD change together) roll 1179 at WILD 0, then MIX alone.
    const auto at2 = lines.indexOf ("At 2 s: roll=1179, wild=0");
    // indexOf gives -1 for a missing line, and 0 would put the change before the starting chain.
    ASSERT_GT (at2, 0) << run.out;
    EXPECT_EQ (lines[0], "Roll 7, WILD 0.5, TWIN on");
    EXPECT_EQ (lines[at2 + 1], "Roll 1179, WILD 0, TWIN on");
    EXPECT_EQ (lines[lines.size() - 1], "At 3 s: mix=0.5");

    // The listed chain is what --describe gives for that roll.
    const auto alone = juce::StringArray::fromLines (juce::String (runRenderer ({ "--describe", "1179", "--wild", "0" }).out).trimEnd());
    for (int i = 1; i < alone.size(); ++i)
        EXPECT_EQ (lines[at2 + 1 + i], alone[i]);

    const auto json = juce::JSON::parse (juce::String (runRenderer ({ "--describe", "7", "--at", "1", "roll=1179", "--at", "0.5", "out=-3", "--json" }).out));
    ASSERT_TRUE (json.isArray());
    // One entry for the start and one for each of the two times.
    ASSERT_EQ (json.size(), 3);
    EXPECT_EQ ((double) json[0]["time"], 0.0);
    EXPECT_EQ ((double) json[1]["time"], 0.5);
    EXPECT_EQ ((double) json[1]["out"], -3.0);
    EXPECT_EQ ((int) json[1]["roll"], 7);
    EXPECT_EQ ((int) json[2]["roll"], 1179);
    // No --wild or twin option was given, so the roll is built with the defaults, WILD 0.5 and
    // TWIN on.
    EXPECT_EQ (json[2]["phrases"][0].toString(), describeEffect (makeRoll (1179, 0.5f, true), 0));
}

TEST_F (RenderChanges, AChangeAfterTheEndIsRefusedBeforeAnythingIsRendered)
{
    const auto keep = folder.getChildFile ("keep.wav");
    ASSERT_TRUE (keep.replaceWithText ("precious"));

    for (const auto* time : { "2", "3.5", "4b" })   // 2 s is the first sample after the end; 4 beats at 120 bpm too
    {
        const auto run = runRenderer ({ "--at", time, "roll=3", path ("in.wav"), keep.getFullPathName() });
        EXPECT_EQ (run.exitCode, 2) << time;
        EXPECT_TRUE (juce::String (run.err).contains ("the render ends at 2 s")) << run.err;
        EXPECT_EQ (keep.loadFileAsString(), "precious");
    }

    EXPECT_EQ (entries (folder), juce::StringArray ({ "in.wav", "keep.wav" }));

    // A stream's end is known only when it comes: the render is made and kept, and then the change that was
    // never heard is reported as for a file, with the same exit status.
    const auto unchanged = runRenderer ({ path ("in.wav"), path ("unchanged.wav") });
    ASSERT_EQ (unchanged.exitCode, 0) << unchanged.err;

    for (const auto* time : { "2", "3.5", "4b" })
    {
        SCOPED_TRACE (time);
        folder.getChildFile ("streamed.wav").deleteFile();
        const auto streamed = runRenderer ({ "--at", time, "roll=3", "-", path ("streamed.wav") }, readBytes (folder.getChildFile ("in.wav")));
        EXPECT_EQ (streamed.exitCode, 2);
        EXPECT_TRUE (saysInOneLine (streamed, juce::String ("--at ") + time + " roll=3: the render ends at 2 s (sample 96000)"));
        EXPECT_TRUE (readBytes (folder.getChildFile ("streamed.wav")) == readBytes (folder.getChildFile ("unchanged.wav")));
    }

    folder.getChildFile ("streamed.wav").deleteFile();
    folder.getChildFile ("unchanged.wav").deleteFile();

    // With a tail the render is longer, and the same change is heard.
    const auto withTail = runRenderer ({ "--tail", "1", "--at", "2", "roll=3", path ("in.wav"), path ("tail.wav") });
    EXPECT_EQ (withTail.exitCode, 0) << withTail.err;
}

#endif
