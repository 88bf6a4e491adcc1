// --rolls (many rolls into a folder, compared file by file with single renders) and --find (compared with
// the roll generator and with --describe).

#include "tools/RenderToolHelpers.h"

#include "chain/EffectChain.h"
#include "roll/ChainDescription.h"
#include "roll/Roll.h"

using namespace brivox;

#if ! JUCE_WINDOWS

using namespace rendertest;

// Provides loop.wav, half a second of stereo sound, and a single render to hold each file of a
// --rolls batch against.
class RenderBatch : public RenderFolder
{
protected:
    void SetUp() override
    {
        RenderFolder::SetUp();
        std::string samples;
        // Channels run inside frames because WAV data is interleaved. The second channel has twice
        // the first one's frequency, so the two differ. 22050 frames of 4 bytes make 88200 bytes,
        // 0.5 s at 44100 Hz.
        for (int i = 0; i < 22050; ++i)
            for (int c = 0; c < 2; ++c)
                put16 (samples, (int) std::lround (8000.0 * std::sin (0.011 * i * (c + 1))));
        ASSERT_TRUE (writeBytes (folder.getChildFile ("loop.wav"), riff (chunk ("fmt ", fmtBody (1, 2, 44100, 4, 16)) + chunk ("data", samples))));
    }

    // Renders one roll to its own file, returns the bytes and deletes the file again, so that it
    // does not show up in later runs. WILD 0.7 and the 0.25 s tail must stay the same as in the
    // batch commands below, or the byte comparisons fail.
    std::string single (int roll)
    {
        const auto out = folder.getChildFile ("single.wav");
        const auto run = runRenderer ({ "--roll", juce::String (roll), "--wild", "0.7", "--tail", "0.25", path ("loop.wav"), out.getFullPathName() });
        EXPECT_EQ (run.exitCode, 0) << run.err;
        const auto bytes = readBytes (out);
        out.deleteFile();
        return bytes;
    }
};

TEST_F (RenderBatch, EveryRollOfTheListIsTheFileASingleRenderWrites)
{
    // Roll 2 is asked for twice, in 1-4 and alone, yet six files are expected, not seven. Three
    // jobs let renders overlap, which must not change any file.
    const auto run = runRenderer ({ "--rolls", "1-4,1179,2,2894", "--jobs", "3", "--wild", "0.7", "--tail", "0.25",
                                    path ("loop.wav"), path ("out") });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.err.empty()) << run.err;   // not a terminal: no bar

    const auto out = folder.getChildFile ("out");
    EXPECT_EQ (entries (out), juce::StringArray ({ "loop.roll-0001.wav", "loop.roll-0002.wav", "loop.roll-0003.wav",
                                                   "loop.roll-0004.wav", "loop.roll-1179.wav", "loop.roll-2894.wav" }));

    for (int roll : { 1, 2, 3, 4, 1179, 2894 })
        EXPECT_TRUE (readBytes (out.getChildFile ("loop.roll-" + juce::String (roll).paddedLeft ('0', 4) + ".wav")) == single (roll)) << roll;
}

TEST_F (RenderBatch, AFailedRollIsReportedAndTheOthersFinish)
{
    const auto out = folder.getChildFile ("out");
    ASSERT_TRUE (out.getChildFile ("loop.roll-0002.wav").createDirectory());   // roll 2 cannot be written

    const auto run = runRenderer ({ "--rolls", "1-3", "--wild", "0.7", "--tail", "0.25", path ("loop.wav"), out.getFullPathName() });
    // Status 1 is for a render that failed underway; a command refused beforehand gives 2, as in
    // the next test.
    EXPECT_EQ (run.exitCode, 1);
    const auto lines = juce::StringArray::fromLines (juce::String (run.err).trimEnd());
    ASSERT_EQ (lines.size(), 1) << run.err;
    EXPECT_TRUE (lines[0].startsWith ("brivox-render: roll 2: ")) << run.err;

    EXPECT_TRUE (readBytes (out.getChildFile ("loop.roll-0001.wav")) == single (1));
    EXPECT_TRUE (readBytes (out.getChildFile ("loop.roll-0003.wav")) == single (3));
    // The loop.roll-0002.wav listed here is the blocking folder itself; the exact match also shows
    // that the failed roll left nothing else behind.
    EXPECT_EQ (entries (out), juce::StringArray ({ "loop.roll-0001.wav", "loop.roll-0002.wav", "loop.roll-0003.wav" }));
}

TEST_F (RenderBatch, WhatWouldFailEveryRollIsRefusedOnceBeforeAnyRender)
{
    ASSERT_TRUE (folder.getChildFile ("file").replaceWithText ("x"));

    // Each fault is the same for every roll: no input, a plain file where the folder should go,
    // and a change at 9 s in a render of a 0.5 s input without a tail.
    const struct { juce::StringArray args; const char* reason; } cases[] = {
        { { "--rolls", "1-3", path ("missing.wav"), path ("out") }, "no such file" },
        { { "--rolls", "1-3", path ("loop.wav"), path ("file") }, "it is not a folder" },
        { { "--rolls", "1-3", "--at", "9", "roll=5", path ("loop.wav"), path ("out") }, "the render ends at" },
    };

    for (const auto& c : cases)
    {
        const auto run = runRenderer (c.args);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (juce::String (run.err).contains (c.reason)) << run.err;
        EXPECT_EQ (juce::String (run.err).trimEnd().indexOfChar ('\n'), -1) << run.err;
        EXPECT_EQ (folder.getChildFile ("out").getNumberOfChildFiles (juce::File::findFiles), 0);
    }
}

namespace
{
    // Effects named in neither list may be on or off, and an empty list asks for nothing.
    bool matches (const Roll& roll, std::initializer_list<EffectId> on, std::initializer_list<EffectId> off)
    {
        for (auto id : on)
            if (! roll.isOn (id))
                return false;
        for (auto id : off)
            if (roll.isOn (id))
                return false;
        return true;
    }
}

TEST (RenderFind, FindsExactlyTheRollsWhoseChainsMatchInRollOrder)
{
    // Each row states one query twice, as arguments and as the values for makeRoll and matches,
    // and the two must agree. Rows without --wild or --twin expect the defaults, 0.5 and on. Names
    // may be in either case and separated by spaces or commas.
    const struct
    {
        juce::StringArray args;
        float wild;
        bool twin;
        std::initializer_list<EffectId> on, off;
    } cases[] = {
        { { "--find", "echo space -grit" }, 0.5f, true, { EffectId::echo, EffectId::space }, { EffectId::grit } },
        { { "--find", "RING-MOD autopan,stutter", "--wild", "0.2" }, 0.2f, true, { EffectId::ringMod, EffectId::autoPan, EffectId::stutter }, {} },
        { { "--find", "chorus -filter", "--twin", "off" }, 0.5f, false, { EffectId::chorus }, { EffectId::filter } },
        { { "--find", "-phaser -flange -tape" }, 0.5f, true, {}, { EffectId::phaser, EffectId::flange, EffectId::tape } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        juce::StringArray expected;

        for (int n = 1; n <= 9999; ++n)
        {
            const auto roll = makeRoll (n, c.wild, c.twin);

            if (! matches (roll, c.on, c.off))
                continue;

            juce::StringArray chain;
            // The chain is listed in processing order, while describeEffect takes the effect's own
            // index, hence toIndex.
            for (auto id : EffectChain::processingOrder)
                if (roll.isOn (id))
                    chain.add (juce::String (effectName (id)) + " " + describeEffect (roll, toIndex (id)));

            // The number is padded to four places and followed by two spaces, so roll 7 starts
            // with three spaces, the 7 and two more spaces.
            expected.add (juce::String (n).paddedLeft (' ', 4) + "  " + chain.joinIntoString ("; "));
        }

        ASSERT_FALSE (expected.isEmpty());
        const auto run = runRenderer (c.args);
        EXPECT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (juce::StringArray::fromLines (juce::String (run.out).trimEnd()), expected);

        auto limited = c.args;
        limited.addArray ({ "--limit", "3" });
        // The framework clips a count that runs past the end, so this leaves the first three
        // rolls, the ones --limit 3 has to print.
        expected.removeRange (3, expected.size());
        EXPECT_EQ (juce::StringArray::fromLines (juce::String (runRenderer (limited).out).trimEnd()), expected);
    }
}

TEST (RenderFind, EachFoundChainIsWhatDescribeSays)
{
    const auto run = runRenderer ({ "--find", "echo space -grit", "--wild", "0.8", "--limit", "6", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto found = juce::JSON::parse (juce::String (run.out));
    ASSERT_TRUE (found.isArray());
    ASSERT_EQ (found.size(), 6);

    for (int i = 0; i < found.size(); ++i)
    {
        const int roll = (int) found[i]["roll"];
        const auto described = juce::StringArray::fromLines (juce::String (runRenderer ({ "--describe", juce::String (roll), "--wild", "0.8" }).out).trimEnd());
        const auto* chain = found[i]["chain"].getArray();
        ASSERT_NE (chain, nullptr);
        // --describe prints a heading before the effects, hence one line more here and the e + 1
        // below.
        ASSERT_EQ (chain->size() + 1, described.size()) << roll;

        for (int e = 0; e < chain->size(); ++e)
        {
            // Once the four characters of the number are cut, the name fills nine columns: GRIT
            // and five spaces, trimmed to GRIT. The phrase starts right after them, here with
            // drive 72%.
            const auto line = described[e + 1].substring (4);   // " 1. GRIT     drive 72%, crushed"
            EXPECT_EQ (line.substring (0, 9).trimEnd(), (*chain)[e]["effect"].toString()) << roll;
            EXPECT_EQ (line.substring (9), (*chain)[e]["phrase"].toString()) << roll;
        }
    }
}

TEST (RenderFind, NoMatchAndBadNamesHaveTheirOwnOutcomes)
{
    // Die 1 always has two effects on: five of its six off leaves at most one.
    const auto none = runRenderer ({ "--find", "-filter -grit -chorus -echo -space" });
    // Status 1 tells a valid query without a match from a refused command, which gives 2.
    EXPECT_EQ (none.exitCode, 1);
    EXPECT_TRUE (none.out.empty());
    EXPECT_EQ (juce::String (none.err).trim(), "brivox-render: no roll matches");

    // In order: an unknown name, no name, an effect both wanted and excluded, phaser with TWIN
    // off, an input file, a limit of 0, --limit without --find, and --at together with --find.
    const juce::StringArray bad[] = {
        { "--find", "echo reverb" },
        { "--find", "" },
        { "--find", "echo -echo" },
        { "--find", "phaser", "--twin", "off" },
        { "--find", "echo", "in.wav" },
        { "--find", "echo", "--limit", "0" },
        { "--limit", "3", "--describe", "7" },
        { "--find", "echo", "--at", "1", "roll=2" },
    };

    for (const auto& args : bad)
    {
        const auto run = runRenderer (args);
        EXPECT_EQ (run.exitCode, 2) << args.joinIntoString (" ");
        EXPECT_TRUE (juce::String (run.err).startsWith ("brivox-render: ")) << run.err;
        EXPECT_EQ (juce::String (run.err).trimEnd().indexOfChar ('\n'), -1) << run.err;
    }
}

#endif
