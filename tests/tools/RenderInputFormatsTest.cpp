// AIFF and FLAC files from the wild, made by the tests: sizes that lie, missing chunks, 12- and 20-bit samples,
// what a converter writes to a pipe, files that end early (WAV too), and headers refused with their reason.
// Every file that holds the same second of audio must render to the very bytes the plain WAV file renders to.

#include "tools/RenderToolHelpers.h"

#if ! JUCE_WINDOWS

using namespace rendertest;

namespace
{
    constexpr int sampleRate = 44100;
    constexpr int frames = 44100;   // one second of stereo

    /** The second as interleaved samples: bytesPerSample wide, the 16-bit value on top (what 12 bits in 16,
        20 or 24 bits in 24 store for it), big-endian unless said otherwise. */
    std::string samples (int bytesPerSample, bool bigEndian = true, int length = frames)
    {
        std::string s;
        for (int i = 0; i < length; ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                // For two bytes the factor is 1, for three 256, for four 65536, so bytesPerSample
                // must be 2 to 4. In three bytes, 3 becomes 0x000300 and is stored big-endian as
                // 00 03 00; -1 becomes 0xFFFFFF00, whose low three bytes are stored as FF FF 00.
                const auto value = (juce::uint32) (testValue (c, i) * (1 << (8 * (bytesPerSample - 2))));
                for (int b = 0; b < bytesPerSample; ++b)
                    s += (char) ((value >> (8 * (bigEndian ? bytesPerSample - 1 - b : b))) & 0xff);
            }
        }
        return s;
    }

    /** The same values as big-endian floats of 32 or 64 bits: value / 32768 is exact in both. */
    std::string floatSamples (int bytesPerSample = 4)
    {
        std::string s;
        for (int i = 0; i < frames; ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                const double value = testValue (c, i) / 32768.0;
                const float single = (float) value;
                // The float or double is copied into the low end of an integer, which holds on a
                // little-endian machine, so that shifts can then take its bytes from the top down.
                // A value of 16384 is 0.5: as a float it is stored as 3F 00 00 00, as a double as
                // 3F E0 and six zero bytes.
                juce::uint64 bits = 0;

                if (bytesPerSample == 8)
                    std::memcpy (&bits, &value, 8);
                else
                    std::memcpy (&bits, &single, 4);

                for (int b = bytesPerSample - 1; b >= 0; --b)
                    s += (char) ((bits >> (8 * b)) & 0xff);
            }
        }
        return s;
    }

    // Only the count in the header changes with claimedFrames; the caller supplies the samples
    // separately, so the two can be made to disagree.
    std::string comm16 (juce::uint32 claimedFrames = frames) { return bigChunk ("COMM", commBody (2, claimedFrames, 16, sampleRate)); }

    // The same values once more as floats, for the FLAC writer, so that the FLAC file holds the
    // very samples of the plain WAV file.
    juce::AudioBuffer<float> testAudio (int length = frames)
    {
        juce::AudioBuffer<float> audio (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                audio.setSample (c, i, (float) testValue (c, i) / 32768.0f);
        return audio;
    }

    /** Where the metadata block headers of a FLAC file are (after "fLaC"), up to the last. */
    std::vector<size_t> flacBlockHeaders (const std::string& bytes)
    {
        std::vector<size_t> headers;
        // Each header is four bytes: a last-block flag in the top bit, a 7-bit type, and a 24-bit
        // big-endian length that does not count the header. A STREAMINFO of 34 bytes at 4 puts the
        // next header at 4 + 4 + 34 = 42. The loop condition also ends the walk when a length
        // leads past the end.
        for (size_t at = 4; at + 4 <= bytes.size();)
        {
            headers.push_back (at);
            // The casts to uint8 keep a byte of 0x80 or more from being sign-extended and filling
            // the upper bits of the length.
            const auto length = ((size_t) (juce::uint8) bytes[at + 1] << 16) | ((size_t) (juce::uint8) bytes[at + 2] << 8) | (juce::uint8) bytes[at + 3];
            if ((bytes[at] & 0x80) != 0)
                break;
            at += 4 + length;
        }
        return headers;
    }

    /** The FLAC bytes with STREAMINFO's 36-bit total sample count set. */
    std::string withFlacTotal (std::string bytes, juce::uint64 total)
    {
        // The count starts in the low half of byte 21, whose high half belongs to the bits per
        // sample and is kept, and goes on through bytes 22 to 25. For 2000000000, which is
        // 0x77359400, the low half becomes 0 and the four bytes 77 35 94 00. The offsets hold only
        // when fLaC is at the very start, so a tag must be added afterwards.
        bytes[21] = (char) ((bytes[21] & 0xf0) | (char) ((total >> 32) & 0x0f));
        for (int i = 0; i < 4; ++i)
            bytes[22 + (size_t) i] = (char) ((total >> (8 * (3 - i))) & 0xff);
        return bytes;
    }

    struct ReadCase
    {
        const char* what;
        std::string bytes;
    };
}

// Gives each test a plain WAV file, the same audio as FLAC, and the render both must lead to. A
// fatal failure in SetUp keeps the test body from running, so the tests can rely on all of these.
class RenderInputFormats : public RenderFolder
{
protected:
    void SetUp() override
    {
        // The base class has to run first: the folder used from the next line on is its own.
        RenderFolder::SetUp();
        plain = folder.getChildFile ("plain.wav");
        ASSERT_TRUE (writeBytes (plain, riff (chunk ("fmt ", fmtBody (1, 2, sampleRate, 4, 16)) + chunk ("data", samples (2, false)))));
        flac = folder.getChildFile ("plain.flac");
        ASSERT_TRUE (writeFlac (flac, testAudio(), sampleRate, 16));
        flacBytes = readBytes (flac);

        // These options must stay the same as those in render() and in the tests that call the
        // renderer for themselves, because their outputs are compared with this one.
        const auto run = runRenderer ({ "--roll", "1179", "--bits", "32", plain.getFullPathName(), path ("reference.wav") });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        reference = readBytes (folder.getChildFile ("reference.wav"));
        referenceAudio = readAudio (folder.getChildFile ("reference.wav"));
        ASSERT_EQ (referenceAudio.getNumSamples(), frames);
    }

    /** Renders the bytes as the file name says, as the reference was rendered. */
    rendertest::Run render (const std::string& bytes, const juce::String& name, const juce::String& output = "out.wav")
    {
        const auto input = folder.getChildFile (name);
        // Not fatal, because ASSERT macros can only be used in functions that return void. A
        // failed write is still recorded, and the run goes on.
        EXPECT_TRUE (writeBytes (input, bytes));
        // Removes the render of an earlier case, so that a run that writes nothing cannot pass
        // with it. The new output is left in place for the caller to read; only the input is
        // deleted.
        folder.getChildFile (output).deleteFile();
        auto run = runRenderer ({ "--roll", "1179", "--bits", "32", input.getFullPathName(), path (output) }, {}, 60000);
        input.deleteFile();
        return run;
    }

    juce::File plain, flac;
    // Tests damage copies of flacBytes and leave the field as it is. The reference is kept twice:
    // as bytes for inputs that hold the whole second, and as audio for those that end early and
    // can match only its start.
    std::string flacBytes, reference;
    juce::AudioBuffer<float> referenceAudio;
};

TEST_F (RenderInputFormats, AiffFilesThatHoldTheSecondRenderAsThePlainWavDoes)
{
    // A COMM count of 0 or 0xFFFFFFFF and an SSND size of 0 or 0xFFFFFFFF must count as not known,
    // so the samples run to the end of the file. A believable COMM count does limit them: the last
    // case adds 400 bytes, 100 frames of 0x11, that must not be rendered. With an offset of 6, the
    // samples start six bytes later in the chunk.
    const ReadCase cases[] = {
        { "plain 16-bit AIFF", form (comm16() + bigChunk ("SSND", ssndBody (samples (2)))) },
        { "12-bit samples in 16-bit slots", form (bigChunk ("COMM", commBody (2, frames, 12, sampleRate)) + bigChunk ("SSND", ssndBody (samples (2)))) },
        { "20-bit samples in 24-bit slots", form (bigChunk ("COMM", commBody (2, frames, 20, sampleRate)) + bigChunk ("SSND", ssndBody (samples (3)))) },
        { "24-bit samples", form (bigChunk ("COMM", commBody (2, frames, 24, sampleRate)) + bigChunk ("SSND", ssndBody (samples (3)))) },
        { "32-bit samples", form (bigChunk ("COMM", commBody (2, frames, 32, sampleRate)) + bigChunk ("SSND", ssndBody (samples (4)))) },
        { "AIFF-C, NONE", form (bigChunk ("COMM", commBody (2, frames, 16, sampleRate, "NONE")) + bigChunk ("SSND", ssndBody (samples (2))), "AIFC") },
        { "AIFF-C, little-endian (sowt)", form (bigChunk ("COMM", commBody (2, frames, 16, sampleRate, "sowt")) + bigChunk ("SSND", ssndBody (samples (2, false))), "AIFC") },
        { "AIFF-C, 32-bit float (fl32)", form (bigChunk ("COMM", commBody (2, frames, 32, sampleRate, "fl32")) + bigChunk ("SSND", ssndBody (floatSamples())), "AIFC") },
        { "AIFF-C, 64-bit float (fl64)", form (bigChunk ("COMM", commBody (2, frames, 64, sampleRate, "fl64")) + bigChunk ("SSND", ssndBody (floatSamples (8))), "AIFC") },
        { "COMM claiming 0xFFFFFFFF frames", form (comm16 (0xffffffff) + bigChunk ("SSND", ssndBody (samples (2)))) },
        { "what ffmpeg writes to a pipe: FORM, COMM frames and SSND size of 0",
          form (comm16 (0) + bigChunk ("SSND", ssndBody (samples (2)), 0), "AIFF", 0) },
        { "an SSND size of 0xFFFFFFFF", form (comm16 (0) + bigChunk ("SSND", ssndBody (samples (2)), 0xffffffff), "AIFF", 0xffffffff) },
        { "an SSND offset of 6", form (comm16() + bigChunk ("SSND", ssndBody (samples (2), 6))) },
        { "the COMM chunk after the SSND chunk", form (bigChunk ("SSND", ssndBody (samples (2))) + comm16()) },
        { "an odd-sized chunk with its pad byte first", form (bigChunk ("NAME", "tones") + comm16() + bigChunk ("SSND", ssndBody (samples (2)))) },
        { "a FORM size of 7", form (comm16() + bigChunk ("SSND", ssndBody (samples (2))), "AIFF", 7) },
        { "a COMM claiming fewer frames than SSND holds", form (comm16() + bigChunk ("SSND", ssndBody (samples (2) + std::string (400, '\x11')))) },
    };

    for (const auto& file : cases)
    {
        SCOPED_TRACE (file.what);
        const auto run = render (file.bytes, "in.aiff");
        ASSERT_FALSE (run.timedOut);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        // Nothing may be printed either: the sizes are wrong, but no audio is missing, so a
        // warning that the file ends early would be false.
        EXPECT_TRUE (run.err.empty()) << run.err;
        EXPECT_TRUE (readBytes (folder.getChildFile ("out.wav")) == reference) << "the render differs from the plain WAV file's";
    }
}

TEST_F (RenderInputFormats, AiffStreamsAsConvertersWriteThemToAPipeAreReadToTheirEnd)
{
    const ReadCase cases[] = {
        { "sizes of 0, as ffmpeg leaves them", form (comm16 (0) + bigChunk ("SSND", ssndBody (samples (2)), 0), "AIFF", 0) },
        { "an SSND size of 0xFFFFFFFF", form (comm16 (0) + bigChunk ("SSND", ssndBody (samples (2)), 0xffffffff), "AIFF", 0xffffffff) },
        { "true sizes", form (comm16() + bigChunk ("SSND", ssndBody (samples (2), 6))) },
        { "AIFF-C, little-endian", form (bigChunk ("COMM", commBody (2, 0, 16, sampleRate, "sowt")) + bigChunk ("SSND", ssndBody (samples (2, false)), 0), "AIFC", 0) },
    };

    for (const auto& stream : cases)
    {
        SCOPED_TRACE (stream.what);
        folder.getChildFile ("from-pipe.wav").deleteFile();
        // The input name "-" stands for standard input, which gets the bytes of the case. The
        // reader can only go forward here, so it must find the end of the samples without asking
        // for a file size.
        const auto run = runRenderer ({ "--roll", "1179", "--bits", "32", "-", path ("from-pipe.wav") }, stream.bytes, 60000);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_TRUE (readBytes (folder.getChildFile ("from-pipe.wav")) == reference);
    }

    // A stream cannot go back: its COMM chunk must come before its samples.
    const auto late = runRenderer ({ "-", path ("never.wav") }, form (bigChunk ("SSND", ssndBody (samples (2, true, 100))) + comm16 (100)));
    // The same order of chunks is accepted from a file in the test above, where the reader can go
    // back. Here the run must stop before it creates its output.
    EXPECT_EQ (late.exitCode, 2);
    EXPECT_TRUE (saysInOneLine (late, "standard input is an AIFF stream whose COMM chunk comes after its SSND chunk"));
    EXPECT_FALSE (folder.getChildFile ("never.wav").exists());
}

TEST_F (RenderInputFormats, FlacFilesThatHoldTheSecondRenderAsThePlainWavDoes)
{
    // An ID3v2 header of ten bytes whose last four give the size of what follows, here 10, so the
    // fLaC marker is at byte 20. The length is passed because the zeros would otherwise end the
    // string.
    std::string id3 ("ID3\x04\x00\x00\x00\x00\x00\x0a", 10);
    id3 += std::string (10, '\0');

    // In STREAMINFO a total of 0 means not known, so the decoder has to read to the end of the
    // file, and do so without a warning.
    const ReadCase cases[] = {
        { "plain FLAC, as the framework writes it", flacBytes },
        { "a total sample count of 0 (not known)", withFlacTotal (flacBytes, 0) },
        { "an ID3v2 tag before the fLaC marker", id3 + flacBytes },
    };

    for (const auto& file : cases)
    {
        SCOPED_TRACE (file.what);
        const auto run = render (file.bytes, "in.flac");
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_TRUE (run.err.empty()) << run.err;
        EXPECT_TRUE (readBytes (folder.getChildFile ("out.wav")) == reference) << "the render differs from the plain WAV file's";
    }
}

TEST_F (RenderInputFormats, AFileThatEndsEarlyRendersWhatItHoldsWithAWarning)
{
    // Each of these holds the first `held` frames of the second and claims more: the render is those frames,
    // the start of the reference render (the chain looks only back), with one line that says so.
    const auto wavCut = riff (chunk ("fmt ", fmtBody (1, 2, sampleRate, 4, 16)) + chunk ("data", samples (2, false, 30000), (juce::int64) frames * 4));
    // The 8 added to the claim is for the offset and block size fields, which an SSND size counts
    // along with the samples.
    const auto aiffCut = form (comm16() + bigChunk ("SSND", ssndBody (samples (2, true, 30000)), 8 + (juce::int64) frames * 4));
    // Here the chunk is whole and only the count is wrong: 88200 frames claimed, 44100 held.
    const auto aiffShortCount = form (comm16 (2 * frames) + bigChunk ("SSND", ssndBody (samples (2))));

    // FLAC decodes whole frames only: the file cut in its middle keeps the frames that end before the cut.
    const auto flacCut = flacBytes.substr (0, flacBytes.size() / 2);

    const struct
    {
        const char* what;
        std::string bytes;
        const char* name;
        const char* claim;   // what the warning says claims the length
        // Equal where the held frames are known exactly. Where half a FLAC file ends depends on
        // how well it compressed, so that case gives a range, 4096 to 22050. When COMM gives no
        // count, the claim comes from the SSND size: (176408 - 8) / 4 = 44100 frames.
        int minHeld, maxHeld;
    } cases[] = {
        { "a WAV data chunk that claims the whole second", wavCut, "in.wav", "its data chunk claims 44100 frames", 30000, 30000 },
        { "an AIFF SSND chunk that claims the whole second", aiffCut, "in.aiff", "its COMM chunk claims 44100 frames", 30000, 30000 },
        { "an AIFF COMM chunk that claims two seconds", aiffShortCount, "in.aiff", "its COMM chunk claims 88200 frames", frames, frames },
        { "an AIFF whose COMM claims nothing, cut short", form (comm16 (0) + bigChunk ("SSND", ssndBody (samples (2, true, 30000)), 8 + frames * 4)),
          "in.aiff", "its SSND chunk claims 44100 frames", 30000, 30000 },
        { "a FLAC file cut in half", flacCut, "in.flac", "its STREAMINFO block claims 44100 frames", 4096, frames / 2 },
        { "a FLAC STREAMINFO that claims 2e9 frames", withFlacTotal (flacBytes, 2000000000), "in.flac", "its STREAMINFO block claims 2000000000 frames", frames, frames },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = render (c.bytes, c.name);
        // Without a limit on what is read, the claim of 2000000000 frames would keep the render
        // going long after the one second that is there.
        ASSERT_FALSE (run.timedOut) << "the render ran on to the claimed length";
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_TRUE (saysInOneLine (run, "warning: " + path (c.name) + " ends early: " + c.claim)) << run.err;

        const auto rendered = readAudio (folder.getChildFile ("out.wav"));
        EXPECT_GE (rendered.getNumSamples(), c.minHeld);
        EXPECT_LE (rendered.getNumSamples(), c.maxHeld);
        // Ties the number in the warning to the file written, which matters most for the FLAC cut,
        // where the count is not known beforehand.
        EXPECT_TRUE (juce::String (run.err).contains ("holds " + juce::String (rendered.getNumSamples()) + ", which are rendered")) << run.err;
        // The reference is the longer of the two in the cut cases, so this compares its start
        // only; -1 means that no sample differs.
        EXPECT_EQ (firstDifferentSample (rendered, referenceAudio), -1);
    }

    // A stream's end comes when it comes: the warning follows the render, which holds what came.
    const struct { const char* what; std::string bytes; const char* claim; } streams[] = {
        { "a WAV stream", wavCut, "its data chunk claims 44100 frames and the stream holds 30000" },
        { "an AIFF stream", aiffCut, "its COMM chunk claims 44100 frames and the stream holds 30000" },
    };

    for (const auto& stream : streams)
    {
        SCOPED_TRACE (stream.what);
        folder.getChildFile ("out.wav").deleteFile();
        const auto run = runRenderer ({ "--roll", "1179", "--bits", "32", "-", path ("out.wav") }, stream.bytes, 60000);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_TRUE (saysInOneLine (run, juce::String ("warning: standard input ends early: ") + stream.claim + ", which are rendered"));
        EXPECT_EQ (readAudio (folder.getChildFile ("out.wav")).getNumSamples(), 30000);
    }

    // A batch reads its input once for each roll, and says so once.
    ASSERT_TRUE (writeBytes (folder.getChildFile ("cut.wav"), wavCut));
    // Rolls 1, 2 and 3 each leave one file in the output folder, so the warning must not stop the
    // batch after the first.
    const auto batch = runRenderer ({ "--rolls", "1-3", path ("cut.wav"), path ("rolls") });
    ASSERT_EQ (batch.exitCode, 0) << batch.err;
    EXPECT_TRUE (saysInOneLine (batch, "warning: " + path ("cut.wav") + " ends early"));
    EXPECT_EQ (entries (folder.getChildFile ("rolls")).size(), 3);
}

TEST_F (RenderInputFormats, UnreadableHeadersAreRefusedWithTheirTrueReason)
{
    const auto keep = folder.getChildFile ("keep.wav");
    ASSERT_TRUE (keep.replaceWithText ("precious"));
    const auto ssnd = bigChunk ("SSND", ssndBody (samples (2)));

    auto flacFirstBlockNotInfo = flacBytes;
    // Keeps the last-block flag in the top bit and changes the type from 0, STREAMINFO, to 1,
    // PADDING.
    flacFirstBlockNotInfo[4] = (char) ((flacFirstBlockNotInfo[4] & 0x80) | 1);
    auto flacBlockPastTheEnd = flacBytes;
    // The bytes after the first of the header are the length, so three times 0xff claims 16777215
    // bytes. The flag and type are left alone, and the walk still reaches this block as the last
    // one.
    const auto lastBlock = flacBlockHeaders (flacBytes).back();
    for (int i = 1; i < 4; ++i)
        flacBlockPastTheEnd[lastBlock + (size_t) i] = '\xff';
    auto flacRateZero = flacBytes;
    // The sample rate is 20 bits: bytes 18 and 19 and the high half of byte 20. The low half holds
    // the channel count and the first bit of the sample size, and is kept so that only the rate is
    // wrong.
    flacRateZero[18] = 0;
    flacRateZero[19] = 0;
    flacRateZero[20] = (char) (flacRateZero[20] & 0x0f);

    // An Ogg page header, marked as the first page by the 2, then 20 zero bytes for position,
    // serial number, page number and checksum. One segment of 0x13 = 19 bytes follows: the 8 of
    // OpusHead, a version, a channel count and 9 zeros.
    std::string opus ("OggS\0\x02", 6);
    opus += std::string (20, '\0');
    opus += '\x01';
    opus += '\x13';
    opus += "OpusHead\x01\x02";
    opus += std::string (9, '\0');

    // Literals with zero bytes in them give their length, or they would be cut at the first zero.
    // In the offset case the first four bytes are 00 00 01 00, which is 256, in a chunk of 8
    // bytes. The MP3 begins with an ID3 tag just as the readable FLAC file above does, so the
    // bytes after the tag have to decide which reason is given.
    const struct
    {
        const char* what;
        std::string bytes;
        const char* name;
        const char* reason;
    } cases[] = {
        { "an AIFF without an SSND chunk", form (comm16()), "in.aiff", "is an AIFF file without an SSND chunk, so it holds no samples" },
        { "an AIFF without a COMM chunk", form (ssnd), "in.aiff", "is an AIFF file without a COMM chunk" },
        { "a COMM chunk too short", form (bigChunk ("COMM", commBody (2, frames, 16, sampleRate).substr (0, 10)) + ssnd), "in.aiff", "COMM chunk is too short (10 bytes; 18 are needed)" },
        { "AIFF-C mu-law", form (bigChunk ("COMM", commBody (2, frames, 8, sampleRate, "ulaw")) + ssnd, "AIFC"), "in.aifc", "compressed as 'ulaw' (mu-law), which is not read" },
        { "an AIFF of three channels", form (bigChunk ("COMM", commBody (3, frames, 16, sampleRate)) + ssnd), "in.aiff", "has 3 channels" },
        { "an AIFF sample rate of 0", form (bigChunk ("COMM", commBody (2, frames, 16, 0)) + ssnd), "in.aiff", "has a sample rate of 0 Hz" },
        { "40-bit AIFF samples", form (bigChunk ("COMM", commBody (2, frames, 40, sampleRate)) + ssnd), "in.aiff", "gives 40-bit samples; 1 to 32 bits are read" },
        { "an SSND offset past the chunk", form (comm16() + bigChunk ("SSND", std::string ("\0\0\x01\0\0\0\0\0", 8)) + ssnd),
          "in.aiff", "puts its samples at offset 256, past the chunk's end (8 bytes)" },
        { "FLAC whose first block is not STREAMINFO", flacFirstBlockNotInfo, "in.flac", "first metadata block is not a STREAMINFO block" },
        { "FLAC with a metadata block past the end", flacBlockPastTheEnd, "in.flac", "block claims 16777215 bytes, past the end of the file" },
        { "FLAC with a sample rate of 0", flacRateZero, "in.flac", "has a sample rate of 0 Hz" },
        { "Ogg Opus", opus, "in.ogg", "is an Ogg file whose stream is Opus, which is not read; only Ogg Vorbis is" },
        { "an empty file", "", "in.wav", "is empty" },
        { "text", "not audio at all", "in.wav", "is not a WAV, AIFF, FLAC or Ogg Vorbis file (those begin with RIFF, FORM, fLaC or OggS; it begins with \"not \")" },
        { "an MP3 with an ID3 tag", std::string ("ID3\x04\0\0\0\0\0\0\xff\xfb\x90\x64", 14), "in.mp3", "looks like an MP3 file, which is not read" },
        { "a RIFF file that is not WAVE", std::string ("RIFF\x04\0\0\0AVI ", 12), "in.avi", "is a RIFF file of type \"AVI \", not a WAV file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto input = folder.getChildFile (c.name);
        input.deleteFile();
        ASSERT_TRUE (input.create());
        // The case with no bytes relies on the file just created, which is there but empty, so
        // nothing is written for it.
        ASSERT_TRUE (c.bytes.empty() || writeBytes (input, c.bytes));

        const auto run = runRenderer ({ input.getFullPathName(), keep.getFullPathName() }, {}, 60000);
        EXPECT_EQ (run.exitCode, 2);
        // Both this and the next check are needed: the one line printed must name the file and
        // also give the reason.
        EXPECT_TRUE (saysInOneLine (run, input.getFullPathName()));
        EXPECT_TRUE (saysInOneLine (run, c.reason));
        EXPECT_EQ (keep.loadFileAsString(), "precious");
        input.deleteFile();
    }

    // Checked once after all the cases: none of the refused runs may leave an unfinished output
    // behind.
    EXPECT_TRUE (partialFiles (folder).isEmpty());

    // FLAC needs a file to seek in: from a pipe it is refused, saying what is read there.
    const auto piped = runRenderer ({ "-", keep.getFullPathName() }, flacBytes);
    EXPECT_EQ (piped.exitCode, 2);
    EXPECT_TRUE (saysInOneLine (piped, "standard input is a FLAC stream; only WAV and AIFF are read from a pipe or standard input"));
}

#endif
