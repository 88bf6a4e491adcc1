// WAV files from the wild, made byte by byte: sizes that lie, chunks out of order, samples narrower than
// their slots, 64-bit float, and headers that must be refused with their true reason.

#include "tools/RenderToolHelpers.h"

#if ! JUCE_WINDOWS

using namespace rendertest;

namespace
{
    constexpr int sampleRate = 44100;
    constexpr int frames = 44100;   // one second of stereo

    // Interleaved, left sample before right: 44100 frames of 4 bytes, 176400 in all. The length is
    // even, so a data chunk made of it needs no pad byte.
    std::string samples16()
    {
        std::string s;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                put16 (s, testValue (c, i));
        return s;
    }

    /** The same values, left-justified in 32-bit slots (what a 24-in-32 writer stores for them). */
    std::string samples32()
    {
        std::string s;
        // The factor 65536 moves the value into the upper half of the slot and leaves the lower
        // half zero: 3 becomes 0x00030000 and -1 becomes 0xFFFF0000. A product also works for
        // negative values, without shifting them.
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                put32 (s, (juce::uint32) (testValue (c, i) * 65536));
        return s;
    }

    /** The same values as 64-bit floats: value / 32768 is exact in double and in float. */
    std::string samples64()
    {
        std::string s;
        for (int i = 0; i < frames; ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                // Dividing by 2^15 changes only the exponent, so no bit is rounded off. The memcpy
                // takes the double in the machine's own byte order, which has to be little-endian
                // for a WAV file.
                const double value = testValue (c, i) / 32768.0;
                char bytes[8];
                std::memcpy (bytes, &value, 8);
                s.append (bytes, 8);
            }
        }
        return s;
    }

    // Format tag 1 is integer PCM, and a stereo frame of 16-bit samples takes 4 bytes.
    std::string fmt16() { return chunk ("fmt ", fmtBody (1, 2, sampleRate, 4, 16)); }

    struct ReadCase
    {
        const char* what;
        std::string bytes;
    };

    // A new entry must hold exactly the plain file's 44100 frames, because its render is compared
    // with that file's byte for byte.
    std::vector<ReadCase> filesThatHoldTheSecond()
    {
        const auto pcm = samples16();
        std::string ds64;
        const auto dataSize = (juce::uint64) pcm.size();
        // Counts WAVE, the ds64 chunk, the fmt chunk, the data header and the samples. With a
        // 24-byte fmt chunk that is 4 + 36 + 24 + 8 + 176400 = 176472. The 28 must match the body
        // built below: three 8-byte numbers and a 4-byte table length.
        const juce::uint64 riffSize = 4 + (8 + 28) + fmt16().size() + 8 + dataSize;
        // Written lowest byte first, in the order ds64 wants. The braced list needs a single type,
        // hence the cast of frames.
        for (auto v : { riffSize, dataSize, (juce::uint64) frames })
            for (int i = 0; i < 8; ++i)
                ds64 += (char) ((v >> (8 * i)) & 0xff);
        // A table length of zero: no further 64-bit chunk sizes follow.
        put32 (ds64, 0);

        // A number passed after the bytes is the size written into the header; the bytes
        // themselves stay whole. The two bytes added in the cut case are half of a 4-byte frame
        // and must be dropped, or the render would have 44101 frames. The five-byte LIST body is
        // followed by a pad byte, and a reader that did not skip it would look for fmt one byte
        // early.
        return {
            { "sizes of 0xFFFFFFFF, as a converter writes to a pipe", riff (fmt16() + chunk ("data", pcm, 0xffffffff), 0xffffffff) },
            { "a data size of 0", riff (fmt16() + chunk ("data", pcm, 0)) },
            { "a data chunk that claims 4 GB", riff (fmt16() + chunk ("data", pcm, 0xf0000000)) },
            { "a data chunk cut inside its last frame", riff (fmt16() + chunk ("data", pcm + "\x01\x02", 0x7fffffff)) },
            { "a RIFF size of 7", riff (fmt16() + chunk ("data", pcm), 7) },
            { "the fmt chunk after the data chunk", riff (chunk ("data", pcm) + fmt16()) },
            { "an odd-sized chunk with its pad byte before fmt", riff (chunk ("LIST", "INFOx") + fmt16() + chunk ("data", pcm)) },
            { "12-bit samples in 16-bit slots", riff (chunk ("fmt ", fmtBody (1, 2, sampleRate, 4, 12)) + chunk ("data", pcm)) },
            { "64-bit float", riff (chunk ("fmt ", fmtBody (3, 2, sampleRate, 16, 64)) + chunk ("data", samples64())) },
            { "extensible, 24 valid bits in 32", riff (chunk ("fmt ", extensibleBody (1, 2, sampleRate, 8, 32, 24)) + chunk ("data", samples32())) },
            { "RF64 with its sizes in ds64", riff (chunk ("ds64", ds64) + fmt16() + chunk ("data", pcm, 0xffffffff), 0xffffffff, "RF64") },
        };
    }
}

class RenderInputFiles : public RenderFolder {};

// The exact check of the dry render has to come first. The later checks only compare renders with
// each other, so a reader that got both files wrong in the same way would pass them.
TEST_F (RenderInputFiles, SizesThatLieAndUnusualLayoutsRenderWhatTheFileHolds)
{
    // The plain file first: its dry render is the 16-bit values, exactly.
    const auto plain = folder.getChildFile ("plain.wav");
    ASSERT_TRUE (writeBytes (plain, riff (fmt16() + chunk ("data", samples16()))));

    const auto dry = runRenderer ({ "--mix", "0", "--bits", "32", plain.getFullPathName(), path ("plain-dry.wav") });
    ASSERT_EQ (dry.exitCode, 0) << dry.err;
    const auto dryAudio = readAudio (folder.getChildFile ("plain-dry.wav"));
    // Fatal, because the loop below reads up to the last frames and a shorter buffer does not have
    // them.
    ASSERT_EQ (dryAudio.getNumSamples(), frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; i += 97)
            ASSERT_EQ (dryAudio.getSample (c, i), (float) testValue (c, i) / 32768.0f) << c << " " << i;

    // The roll and the bit depth must be the same here and in the loop, or the bytes would differ
    // for a reason other than the input.
    const auto reference = runRenderer ({ "--roll", "1179", "--bits", "32", plain.getFullPathName(), path ("plain-out.wav") });
    ASSERT_EQ (reference.exitCode, 0) << reference.err;
    const auto expected = readBytes (folder.getChildFile ("plain-out.wav"));

    for (const auto& file : filesThatHoldTheSecond())
    {
        SCOPED_TRACE (file.what);
        const auto input = folder.getChildFile ("wild.wav");
        const auto output = folder.getChildFile ("wild-out.wav");
        ASSERT_TRUE (writeBytes (input, file.bytes));
        // The cases share one output name; a render left by the case before could otherwise pass
        // for this one's.
        output.deleteFile();

        // The time limit catches a reader that follows a claim such as 0xf0000000 bytes far past
        // the file's end.
        const auto run = runRenderer ({ "--roll", "1179", "--bits", "32", input.getFullPathName(), output.getFullPathName() }, {}, 60000);
        ASSERT_FALSE (run.timedOut);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (readAudio (output).getNumSamples(), frames);
        // Compared inside EXPECT_TRUE, so that a mismatch prints the message and not the bytes of
        // both files.
        EXPECT_TRUE (readBytes (output) == expected) << "the render differs from the plain file's";
    }
}

TEST_F (RenderInputFiles, AnAiffFileTheFrameworkWritesRendersItsSamples)
{
    juce::AudioBuffer<float> audio (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, (float) testValue (c, i) / 32768.0f);

    const auto aiff = folder.getChildFile ("in.aiff");
    {
        // The writer owns the stream. Leaving this block destroys the writer, which completes the
        // AIFF file and closes it before the renderer opens it.
        juce::AiffAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (aiff), sampleRate, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    }

    const auto run = runRenderer ({ "--mix", "0", "--bits", "32", aiff.getFullPathName(), path ("aiff-out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto rendered = readAudio (folder.getChildFile ("aiff-out.wav"));
    ASSERT_EQ (rendered.getNumSamples(), frames);
    for (int i = 0; i < frames; i += 101)
        ASSERT_EQ (rendered.getSample (1, i), audio.getSample (1, i)) << i;
}

TEST_F (RenderInputFiles, UnreadableHeadersAreRefusedWithTheirTrueReason)
{
    const auto pcm = samples16();
    const auto keep = folder.getChildFile ("keep.wav");
    ASSERT_TRUE (keep.replaceWithText ("precious"));
    folder.getChildFile ("in-a-folder.wav").createDirectory();

    // The last fmt case differs from the readable one above only in its data size: 0xffffffff
    // takes in the fmt chunk as samples, so there is none left to find. The short fmt body gives
    // its length, 4, because its zero bytes would otherwise end the string.
    const struct
    {
        const char* what;
        std::string bytes;   // empty: the input is the folder above
        const char* reason;
    } cases[] = {
        { "a sample rate of 0", riff (chunk ("fmt ", fmtBody (1, 2, 0, 4, 16)) + chunk ("data", pcm)), "has a sample rate of 0 Hz" },
        { "65535 channels", riff (chunk ("fmt ", fmtBody (1, 65535, sampleRate, 2, 16)) + chunk ("data", pcm)), "has 65535 channels" },
        { "mu-law samples", riff (chunk ("fmt ", fmtBody (7, 2, sampleRate, 2, 8)) + chunk ("data", pcm)), "mu-law" },
        { "16-bit float", riff (chunk ("fmt ", fmtBody (3, 2, sampleRate, 4, 16)) + chunk ("data", pcm)), "16-bit float" },
        { "no fmt chunk", riff (chunk ("data", pcm)), "without a fmt chunk" },
        { "no data chunk", riff (fmt16()), "without a data chunk" },
        { "a fmt chunk too short", riff (chunk ("fmt ", std::string ("\x01\x00\x02\x00", 4)) + chunk ("data", pcm)), "fmt chunk is too short" },
        { "fmt after a data chunk that runs to the end", riff (chunk ("data", pcm, 0xffffffff) + fmt16()), "no fmt chunk before it" },
        { "a folder as the input", {}, "it is a folder" },
    };

    // Taken once keep.wav and the folder exist. An output or temporary file left by a refused run
    // would show as an extra entry.
    const auto before = entries (folder);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto input = c.bytes.empty() ? folder.getChildFile ("in-a-folder.wav") : folder.getChildFile ("bad.wav");

        if (! c.bytes.empty())
            ASSERT_TRUE (writeBytes (input, c.bytes));

        const auto run = runRenderer ({ input.getFullPathName(), keep.getFullPathName() }, {}, 60000);
        EXPECT_EQ (run.exitCode, 2);
        // With the trailing newline trimmed, no other may remain: the whole refusal is one line.
        EXPECT_EQ (juce::String (run.err).trimEnd().indexOfChar ('\n'), -1) << run.err;
        EXPECT_TRUE (juce::String (run.err).startsWith ("brivox-render: ")) << run.err;
        EXPECT_TRUE (juce::String (run.err).contains (c.reason)) << run.err;
        EXPECT_EQ (keep.loadFileAsString(), "precious");

        // Must come before the comparison below, since bad.wav is not in the first listing. The
        // folder is in it and stays.
        if (! c.bytes.empty())
            input.deleteFile();

        EXPECT_EQ (entries (folder), before);
    }
}

#endif
