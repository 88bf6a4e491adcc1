// Outputs that are not plain files: FIFOs and devices (refused), symbolic links (their target is written),
// standard input and output through pipes, and signals in the middle of a render.

#include "tools/RenderToolHelpers.h"

#if ! JUCE_WINDOWS

#include <cstring>
#include <sys/stat.h>

using namespace rendertest;

namespace
{
    constexpr int sampleRate = 48000;

    std::string testSamples (int frames)
    {
        std::string s;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                put16 (s, (int) std::lround (9000.0 * std::sin (0.013 * i * (c + 1))));
        return s;
    }

    std::string plainWav (int frames)
    {
        return riff (chunk ("fmt ", fmtBody (1, 2, sampleRate, 4, 16)) + chunk ("data", testSamples (frames)));
    }

    /** What a converter writes to a pipe: no sizes. */
    std::string streamedWav (int frames)
    {
        return riff (chunk ("fmt ", fmtBody (1, 2, sampleRate, 4, 16)) + chunk ("data", testSamples (frames), 0xffffffff), 0xffffffff);
    }

    juce::uint32 sizeAt (const std::string& bytes, size_t offset)
    {
        return juce::ByteOrder::littleEndianInt (bytes.data() + offset);
    }

    mode_t modeOf (const juce::String& path, bool followLink = true)
    {
        struct stat info {};
        if ((followLink ? ::stat (path.toRawUTF8(), &info) : ::lstat (path.toRawUTF8(), &info)) != 0)
            return 0;
        return info.st_mode;
    }

    juce::String linkText (const juce::String& path)
    {
        char text[4096];
        const auto length = ::readlink (path.toRawUTF8(), text, sizeof (text));
        return length > 0 ? juce::String::fromUTF8 (text, (int) length) : juce::String();
    }
}

class RenderOutputPaths : public RenderFolder
{
protected:
    void SetUp() override
    {
        RenderFolder::SetUp();
        input = folder.getChildFile ("in.wav");
        ASSERT_TRUE (writeBytes (input, plainWav (24000)));

        // The render every other way of writing must give, byte for byte.
        const auto run = runRenderer ({ "--roll", "2894", input.getFullPathName(), path ("reference.wav") });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        reference = readBytes (folder.getChildFile ("reference.wav"));
        ASSERT_GT (reference.size(), 24000u * 6);
    }

    juce::File input;
    std::string reference;
};

TEST_F (RenderOutputPaths, AnExistingOutputThatIsNotARegularFileIsRefused)
{
    const auto fifo = path ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.toRawUTF8(), 0644), 0);

    // /dev/null through a link of our own: a renderer that replaced it would only replace the link.
    const auto nullLink = path ("null.wav");
    ASSERT_EQ (::symlink ("/dev/null", nullLink.toRawUTF8()), 0);
    const auto before = entries (folder);

    const struct { juce::String output; const char* reason; } cases[] = {
        { fifo, "it is a FIFO, not a regular file" },
        { nullLink, "it is a character device, not a regular file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        const auto run = runRenderer ({ input.getFullPathName(), c.output }, {}, 30000);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (juce::String (run.err).startsWith ("brivox-render: ")) << run.err;
        EXPECT_TRUE (juce::String (run.err).contains (c.reason)) << run.err;
        EXPECT_EQ (juce::String (run.err).trimEnd().indexOfChar ('\n'), -1) << run.err;
        EXPECT_EQ (entries (folder), before);
    }

    EXPECT_TRUE (S_ISFIFO (modeOf (fifo)));
    EXPECT_TRUE (S_ISLNK (modeOf (nullLink, false)));
    EXPECT_EQ (linkText (nullLink), "/dev/null");
    EXPECT_TRUE (S_ISCHR (modeOf ("/dev/null")));
}

TEST_F (RenderOutputPaths, ASymbolicLinkKeepsBeingALinkAndItsTargetGetsTheRender)
{
    auto sub = folder.getChildFile ("sub");
    ASSERT_TRUE (sub.createDirectory());
    ASSERT_TRUE (sub.getChildFile ("real.wav").replaceWithText ("old render"));
    ASSERT_EQ (::symlink ("sub/real.wav", path ("out.wav").toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("out.wav", path ("chain.wav").toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("sub/new.wav", path ("dangling.wav").toRawUTF8()), 0);

    for (const auto* output : { "out.wav", "chain.wav", "dangling.wav" })
    {
        SCOPED_TRACE (output);
        const auto run = runRenderer ({ "--roll", "2894", input.getFullPathName(), path (output) });
        ASSERT_EQ (run.exitCode, 0) << run.err;
    }

    EXPECT_EQ (linkText (path ("out.wav")), "sub/real.wav");
    EXPECT_EQ (linkText (path ("chain.wav")), "out.wav");
    EXPECT_EQ (linkText (path ("dangling.wav")), "sub/new.wav");
    EXPECT_TRUE (readBytes (sub.getChildFile ("real.wav")) == reference);
    EXPECT_TRUE (readBytes (sub.getChildFile ("new.wav")) == reference);
    EXPECT_EQ (entries (sub), juce::StringArray ({ "new.wav", "real.wav" }));
    EXPECT_EQ (entries (folder), juce::StringArray ({ "chain.wav", "dangling.wav", "in.wav", "out.wav", "reference.wav", "sub" }));
}

TEST_F (RenderOutputPaths, StandardInputAndOutputArePipesThatCarryWav)
{
    // A file to a pipe: the length is known, so the header carries the true sizes; the bytes are the file's.
    const auto toPipe = runRenderer ({ "--roll", "2894", input.getFullPathName(), "-" });
    ASSERT_EQ (toPipe.exitCode, 0) << toPipe.err;
    EXPECT_TRUE (toPipe.out == reference);

    // A converter's stream without sizes, from a pipe to a file: the same render.
    const auto fromPipe = runRenderer ({ "--roll", "2894", "-", path ("from-pipe.wav") }, streamedWav (24000));
    ASSERT_EQ (fromPipe.exitCode, 0) << fromPipe.err;
    EXPECT_TRUE (readBytes (folder.getChildFile ("from-pipe.wav")) == reference);

    // Pipe to pipe: the length is not known in advance, so both sizes say "to the end of the stream".
    const auto through = runRenderer ({ "--roll", "2894", "-", "-" }, streamedWav (24000));
    ASSERT_EQ (through.exitCode, 0) << through.err;
    ASSERT_EQ (through.out.size(), reference.size());
    const auto dataLabel = reference.find ("data", 12);
    ASSERT_NE (dataLabel, std::string::npos);
    EXPECT_EQ (sizeAt (through.out, 4), 0xffffffffu);
    EXPECT_EQ (sizeAt (through.out, dataLabel + 4), 0xffffffffu);
    EXPECT_EQ (sizeAt (reference, dataLabel + 4), 24000u * 2 * 3);
    EXPECT_TRUE (through.out.compare (8, dataLabel - 8 + 4, reference, 8, dataLabel - 8 + 4) == 0);
    EXPECT_TRUE (through.out.compare (dataLabel + 8, std::string::npos, reference, dataLabel + 8, std::string::npos) == 0);

    // And the renderer reads its own stream back.
    const auto again = runRenderer ({ "--mix", "0", "--bits", "24", "-", path ("again.wav") }, through.out);
    ASSERT_EQ (again.exitCode, 0) << again.err;
    EXPECT_EQ (readAudio (folder.getChildFile ("again.wav")).getNumSamples(), 24000);
}

TEST_F (RenderOutputPaths, AStreamThatCannotBeReadIsRefused)
{
    const struct { std::string bytes; const char* reason; } cases[] = {
        { riff (chunk ("data", testSamples (100)) + chunk ("fmt ", fmtBody (1, 2, sampleRate, 4, 16))), "fmt chunk comes after its data chunk" },
        { "fLaC not a wav stream at all", "is a FLAC stream; only WAV and AIFF are read from a pipe or standard input" },
        { "garbage, not audio", "is neither a WAV nor an AIFF stream (it begins with \"garb\")" },
    };

    for (const auto& c : cases)
    {
        const auto run = runRenderer ({ "-", path ("never.wav") }, c.bytes);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (juce::String (run.err).contains (c.reason)) << run.err;
        EXPECT_FALSE (folder.getChildFile ("never.wav").exists());
    }
}

TEST_F (RenderOutputPaths, AStandardStreamOnATerminalIsRefused)
{
    // A WAV is no text for a terminal, and a terminal gives no WAV.
    const auto toTerminal = runOnTerminal ({ input.getFullPathName(), "-" }, 1);
    EXPECT_EQ (toTerminal.exitCode, 2);
    EXPECT_TRUE (toTerminal.out.empty());

    const auto fromTerminal = runOnTerminal ({ "-", path ("never.wav") }, 0, 30000);
    EXPECT_FALSE (fromTerminal.timedOut);
    EXPECT_EQ (fromTerminal.exitCode, 2);
    EXPECT_FALSE (folder.getChildFile ("never.wav").exists());
}

TEST_F (RenderOutputPaths, ABatchDrawsOneBarOnATerminal)
{
    // Forty rolls of 20 s on one job run well past the bar's first second, also on a fast machine with
    // nothing else to do (twenty of 10 s took under a second there, and no bar was drawn).
    ASSERT_TRUE (writeBytes (folder.getChildFile ("long.wav"), plainWav (sampleRate * 20)));
    const auto run = runOnTerminal ({ "--rolls", "1-40", "--jobs", "1", path ("long.wav"), path ("out") }, 2);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    ASSERT_EQ (entries (folder.getChildFile ("out")).size(), 40);

    // One bar, redrawn in place: carriage returns and percentages, no new line, cleared at the end.
    const juce::String bar (run.err);
    EXPECT_TRUE (bar.contains ("%")) << bar;
    EXPECT_TRUE (bar.contains ("[#")) << bar;
    EXPECT_FALSE (bar.containsChar ('\n')) << bar;
    EXPECT_TRUE (bar.endsWith ("\r")) << bar;
}

TEST_F (RenderOutputPaths, ASignalMidRenderRemovesTheTemporaryAndKeepsTheOldOutput)
{
    const auto keep = folder.getChildFile ("keep.wav");
    ASSERT_TRUE (keep.replaceWithText ("precious"));

    // Every signal that ends the process and can be caught; the child starts with each at its default, as a
    // shell gives it.
    ChildSetup setup;
    setup.defaultSignals = endingSignals();

    for (int signalNumber : endingSignals())
    {
        SCOPED_TRACE ("signal " + juce::String (signalNumber) + " (" + juce::String (::strsignal (signalNumber)) + ")");
        // Ten minutes of tail: the render is still running when the signal comes.
        const auto pid = startRenderer ({ "--tail", "600", input.getFullPathName(), keep.getFullPathName() }, -1, -1, -1, setup);
        ASSERT_GT (pid, 0);

        for (int wait = 0; wait < 300 && partialFiles (folder).isEmpty(); ++wait)
            juce::Thread::sleep (100);

        ASSERT_EQ (partialFiles (folder).size(), 1) << entries (folder).joinIntoString (" ");
        juce::Thread::sleep (200);
        ::kill (pid, signalNumber);

        rendertest::Run run;
        collectStatus (pid, run);
        EXPECT_EQ (run.signal, signalNumber) << "exit code " << run.exitCode;
        EXPECT_EQ (keep.loadFileAsString(), "precious");
        EXPECT_EQ (entries (folder), juce::StringArray ({ "in.wav", "keep.wav", "reference.wav" }));
    }
}

TEST_F (RenderOutputPaths, ASignalIgnoredAtTheStartStaysIgnored)
{
    // nohup and a shell's background jobs start a program with SIGHUP or SIGINT ignored; so does a test that
    // wants a full disk's EFBIG rather than SIGXFSZ. The renderer keeps them ignored.
    ChildSetup setup;
    setup.ignoredSignals = { SIGHUP, SIGINT };
    setup.defaultSignals = { SIGTERM };
    const auto keep = folder.getChildFile ("keep.wav");
    const auto pid = startRenderer ({ "--tail", "600", input.getFullPathName(), keep.getFullPathName() }, -1, -1, -1, setup);
    ASSERT_GT (pid, 0);

    for (int wait = 0; wait < 300 && partialFiles (folder).isEmpty(); ++wait)
        juce::Thread::sleep (100);

    ASSERT_EQ (partialFiles (folder).size(), 1);
    ::kill (pid, SIGHUP);
    ::kill (pid, SIGINT);
    juce::Thread::sleep (500);
    EXPECT_EQ (::waitpid (pid, nullptr, WNOHANG), 0) << "the render ended on an ignored signal";
    EXPECT_EQ (partialFiles (folder).size(), 1);

    ::kill (pid, SIGTERM);
    rendertest::Run run;
    collectStatus (pid, run);
    EXPECT_EQ (run.signal, SIGTERM);
    EXPECT_TRUE (partialFiles (folder).isEmpty());
    EXPECT_FALSE (keep.exists());
}

#endif
