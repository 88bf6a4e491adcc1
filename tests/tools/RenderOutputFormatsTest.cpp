// The formats the renderer writes: chosen by the output's name or by --format, to files, to standard output and
// for --rolls, each read back through the framework's readers and compared with the WAV render sample for sample.

#include "tools/RenderToolHelpers.h"

#include <map>

#if ! JUCE_WINDOWS

using namespace rendertest;

namespace
{
    constexpr int sampleRate = 48000;
    constexpr int frames = 36000;

    std::string testSamples()
    {
        std::string s;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                put16 (s, (int) std::lround (9000.0 * std::sin (0.013 * i * (c + 1))));
        return s;
    }

    /** How far a lossy render is from the exact one: the difference's RMS over the signal's. */
    double relativeError (const juce::AudioBuffer<float>& lossy, const juce::AudioBuffer<float>& exact)
    {
        double signal = 0.0, difference = 0.0;
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < juce::jmin (lossy.getNumSamples(), exact.getNumSamples()); ++i)
            {
                signal += (double) exact.getSample (c, i) * exact.getSample (c, i);
                difference += std::pow ((double) lossy.getSample (c, i) - exact.getSample (c, i), 2.0);
            }
        }
        return std::sqrt (difference / juce::jmax (signal, 1.0e-30));
    }
}

class RenderOutputFormats : public RenderFolder
{
protected:
    void SetUp() override
    {
        RenderFolder::SetUp();
        input = folder.getChildFile ("in.wav");
        ASSERT_TRUE (writeBytes (input, riff (chunk ("fmt ", fmtBody (1, 2, sampleRate, 4, 16)) + chunk ("data", testSamples()))));

        // The WAV renders every other format is held against, at each depth.
        for (int bits : { 16, 24, 32 })
        {
            const auto name = "wav" + juce::String (bits) + ".wav";
            const auto run = runRenderer ({ "--roll", "2894", "--bits", juce::String (bits), input.getFullPathName(), path (name) });
            ASSERT_EQ (run.exitCode, 0) << run.err;
            wavAudio[bits] = readAudio (folder.getChildFile (name));
            ASSERT_EQ (wavAudio[bits].getNumSamples(), frames);
        }
    }

    /** What a file's bytes hold, read back through the framework's readers. */
    struct Decoded
    {
        juce::AudioBuffer<float> audio;
        juce::String formatName;        // as the framework's reader calls it
        juce::int64 headerLength = -1;  // the length the header gives
    };

    /** FLAC is decoded by the renderer, dry, through the framework's FLAC reader, the way the renderer reads
        its FLAC inputs; STREAMINFO's length is read here. Every other format is read here. */
    Decoded decode (const std::string& bytes)
    {
        Decoded decoded;

        if (bytes.compare (0, 4, "fLaC") == 0 && bytes.size() >= 26)
        {
            decoded.formatName = "FLAC file";
            decoded.headerLength = ((juce::int64) (bytes[21] & 0x0f) << 32) | (juce::int64) juce::ByteOrder::bigEndianInt (bytes.data() + 22);
            const auto flac = folder.getChildFile ("decode.flac");
            const auto dry = folder.getChildFile ("decode-dry.wav");
            EXPECT_TRUE (writeBytes (flac, bytes));
            const auto run = runRenderer ({ "--mix", "0", "--bits", "32", flac.getFullPathName(), dry.getFullPathName() });
            EXPECT_EQ (run.exitCode, 0) << run.err;
            decoded.audio = readAudio (dry);
            flac.deleteFile();
            dry.deleteFile();
            return decoded;
        }

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes.data(), bytes.size(), true)));

        if (reader != nullptr)
        {
            decoded.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&decoded.audio, 0, decoded.audio.getNumSamples(), 0, true, true);
            decoded.formatName = reader->getFormatName();
            decoded.headerLength = reader->lengthInSamples;
        }

        return decoded;
    }

    juce::File input;
    std::map<int, juce::AudioBuffer<float>> wavAudio;
};

TEST_F (RenderOutputFormats, TheOutputsNameOrFormatOptionChoosesTheFormat)
{
    const struct
    {
        juce::StringArray options;
        const char* output;
        const char* formatName;   // as the framework's reader calls it
        const char* magic;        // the file's first bytes
        int bits;                 // the WAV render it matches sample for sample; 0 for Ogg Vorbis, compared loosely
    } cases[] = {
        { {}, "out.wav", "WAV file", "RIFF", 24 },
        { { "--bits", "16" }, "Out.Wav", "WAV file", "RIFF", 16 },
        { {}, "out.aiff", "AIFF file", "FORM", 24 },
        { { "--bits", "16" }, "out.aif", "AIFF file", "FORM", 16 },
        { {}, "out.flac", "FLAC file", "fLaC", 24 },
        { { "--bits", "16" }, "OUT.FLAC", "FLAC file", "fLaC", 16 },
        { {}, "out.ogg", "Ogg-Vorbis file", "OggS", 0 },
        { { "--quality", "10" }, "best.ogg", "Ogg-Vorbis file", "OggS", 0 },
        { { "--format", "flac" }, "named.wav", "FLAC file", "fLaC", 24 },
        { { "--format", "aiff", "--bits", "16" }, "no-extension", "AIFF file", "FORM", 16 },
        { { "--format", "wav", "--bits", "32" }, "named.mp3", "WAV file", "RIFF", 32 },
        { { "--format=ogg" }, "named.flac", "Ogg-Vorbis file", "OggS", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output + juce::String (" ") + c.options.joinIntoString (" "));
        auto args = c.options;
        args.addArray ({ "--roll", "2894", input.getFullPathName(), path (c.output) });
        const auto run = runRenderer (args);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_TRUE (run.err.empty()) << run.err;

        const auto bytes = readBytes (folder.getChildFile (c.output));
        EXPECT_EQ (bytes.substr (0, 4), std::string (c.magic));
        const auto decoded = decode (bytes);
        EXPECT_EQ (decoded.formatName, c.formatName);
        EXPECT_EQ (decoded.headerLength, frames);
        EXPECT_EQ (decoded.audio.getNumSamples(), frames);

        if (c.bits > 0)
            EXPECT_EQ (firstDifferentSample (decoded.audio, wavAudio[c.bits]), -1);
        else
            EXPECT_LT (relativeError (decoded.audio, wavAudio[32]), 0.1);

        folder.getChildFile (c.output).deleteFile();
    }

    EXPECT_TRUE (partialFiles (folder).isEmpty());
}

TEST_F (RenderOutputFormats, StandardOutputCarriesWavUnlessTheFormatOptionSaysOtherwise)
{
    const auto plainWav = readBytes (folder.getChildFile ("wav24.wav"));
    const auto asWav = runRenderer ({ "--roll", "2894", input.getFullPathName(), "-" });
    ASSERT_EQ (asWav.exitCode, 0) << asWav.err;
    EXPECT_TRUE (asWav.out == plainWav);

    // From a file, the length is known: each header carries the true sizes, and the framework reads it.
    for (const auto* format : { "aiff", "flac", "ogg" })
    {
        SCOPED_TRACE (format);
        const auto run = runRenderer ({ "--roll", "2894", "--format", format, input.getFullPathName(), "-" });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        const auto decoded = decode (run.out);
        EXPECT_EQ (decoded.headerLength, frames);
        EXPECT_EQ (decoded.audio.getNumSamples(), frames);

        if (juce::String (format) == "ogg")
            EXPECT_LT (relativeError (decoded.audio, wavAudio[32]), 0.1);
        else
            EXPECT_EQ (firstDifferentSample (decoded.audio, wavAudio[24]), -1);

        // The same bytes as the file of that format, but for the sizes it fills in at the end.
        const auto file = folder.getChildFile (juce::String ("out.") + format);
        ASSERT_EQ (runRenderer ({ "--roll", "2894", input.getFullPathName(), file.getFullPathName() }).exitCode, 0);

        if (juce::String (format) == "aiff")
            EXPECT_TRUE (run.out == readBytes (file));
    }

    // From a stream, the length is not known in advance: AIFF sizes of 0, as converters write to a pipe, which
    // the renderer reads to the end; a FLAC length of 0, "not known", for which the reader counts the frames.
    const auto aiffStream = runRenderer ({ "--roll", "2894", "--format", "aiff", "-", "-" }, readBytes (input));
    ASSERT_EQ (aiffStream.exitCode, 0) << aiffStream.err;
    ASSERT_GT (aiffStream.out.size(), 54u);
    EXPECT_EQ (juce::ByteOrder::bigEndianInt (aiffStream.out.data() + 4), 0u);
    const auto again = runRenderer ({ "--mix", "0", "--bits", "24", "-", path ("again.wav") }, aiffStream.out);
    ASSERT_EQ (again.exitCode, 0) << again.err;
    EXPECT_EQ (firstDifferentSample (readAudio (folder.getChildFile ("again.wav")), wavAudio[24]), -1);
    EXPECT_EQ (readAudio (folder.getChildFile ("again.wav")).getNumSamples(), frames);

    const auto flacStream = runRenderer ({ "--roll", "2894", "--format", "flac", "-", "-" }, readBytes (input));
    ASSERT_EQ (flacStream.exitCode, 0) << flacStream.err;
    const auto decoded = decode (flacStream.out);
    EXPECT_EQ (decoded.headerLength, 0);
    EXPECT_EQ (decoded.audio.getNumSamples(), frames);
    EXPECT_EQ (firstDifferentSample (decoded.audio, wavAudio[24]), -1);
}

TEST_F (RenderOutputFormats, ABatchWritesTheFormatAsked)
{
    const auto run = runRenderer ({ "--rolls", "1,2894", "--format", "flac", input.getFullPathName(), path ("out") });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto out = folder.getChildFile ("out");
    EXPECT_EQ (entries (out), juce::StringArray ({ "in.roll-0001.flac", "in.roll-2894.flac" }));

    ASSERT_EQ (runRenderer ({ "--roll", "2894", input.getFullPathName(), path ("single.flac") }).exitCode, 0);
    EXPECT_TRUE (readBytes (out.getChildFile ("in.roll-2894.flac")) == readBytes (folder.getChildFile ("single.flac")));
}

TEST_F (RenderOutputFormats, NamesAndOptionsThatDoNotFitAFormatAreRefused)
{
    const struct
    {
        juce::StringArray args;
        const char* reason;
    } cases[] = {
        { { "out.mp3" }, ".mp3 is not a format brivox-render writes; it writes .wav, .aif or .aiff, .flac and .ogg (or choose one with --format wav|aiff|flac|ogg)" },
        { { "out" }, "its name has no extension to tell the format by; it writes .wav, .aif or .aiff, .flac and .ogg" },
        { { "out.wav.gz" }, ".gz is not a format brivox-render writes" },
        { { "out.wave" }, ".wave is not a format brivox-render writes" },
        { { "--format", "mp3", "out.wav" }, "option --format must be wav, aiff, flac or ogg, not \"mp3\"" },
        { { "--bits", "32", "out.flac" }, "FLAC takes --bits 16 or 24" },
        { { "--bits", "32", "out.aiff" }, "AIFF takes --bits 16 or 24" },
        { { "--bits", "16", "out.ogg" }, "option --bits does not apply to Ogg Vorbis" },
        { { "--quality", "5", "out.wav" }, "option --quality goes with Ogg Vorbis output" },
        { { "--quality", "11", "out.ogg" }, "option --quality must be from 0 to 10" },
        { { "--rolls", "1", "--format", "opus", "out" }, "option --format must be wav, aiff, flac or ogg" },
        { { "--rolls", "1", "--bits", "32", "--format", "flac", "out" }, "FLAC takes --bits 16 or 24" },
    };

    const auto before = entries (folder);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        auto args = c.args;
        args.insert (args.size() - 1, input.getFullPathName());
        args.set (args.size() - 1, path (args[args.size() - 1]));
        const auto run = runRenderer (args);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (saysInOneLine (run, c.reason));
        EXPECT_EQ (entries (folder), before);
    }
}

#endif
