// An output is one whole render or it is left as it was: a disk that fills up (RLIMIT_FSIZE stands in for
// one), renders side by side to one output, names as long as the file system takes, links that loop, and
// batches that make the same new folder at once.

#include "tools/RenderToolHelpers.h"

#if ! JUCE_WINDOWS

#include <sys/stat.h>

using namespace rendertest;

namespace
{
    constexpr int sampleRate = 48000;

    // Builds a 16-bit stereo WAV whose bytes depend on nothing but the frame count, so renders of
    // it can be compared byte for byte. The right channel is a sine at twice the left's frequency,
    // and the peak of 9000 stays well inside the 16-bit range. Four bytes a frame make 24000
    // frames a data chunk of 96000 bytes.
    std::string plainWav (int frames)
    {
        std::string s;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                put16 (s, (int) std::lround (9000.0 * std::sin (0.013 * i * (c + 1))));
        return riff (chunk ("fmt ", fmtBody (1, 2, sampleRate, 4, 16)) + chunk ("data", s));
    }

    juce::String linkText (const juce::String& path)
    {
        char text[4096];
        const auto length = ::readlink (path.toRawUTF8(), text, sizeof (text));
        // readlink writes no terminating zero, so the text is cut by the length it returned. A
        // path that is not a link gives -1, and so an empty string.
        return length > 0 ? juce::String::fromUTF8 (text, (int) length) : juce::String();
    }

    /** Starts the renderers at the same moment (each waits at a gate until all are made) and waits for all. */
    std::vector<Run> runSideBySide (const std::vector<juce::StringArray>& argumentLists)
    {
        // Both ends are close-on-exec, so that no copy of the gate lives on in the renderer
        // program once a child has become it.
        int gate[2];
        if (::pipe (gate) != 0)
            return {};

        ::fcntl (gate[0], F_SETFD, FD_CLOEXEC);
        ::fcntl (gate[1], F_SETFD, FD_CLOEXEC);

        ChildSetup setup;
        setup.startGate = gate[0];
        std::vector<pid_t> pids;
        for (const auto& args : argumentLists)
            pids.push_back (startRenderer (args, -1, -1, -1, setup));

        // One byte for each child: two argument lists send "gg". A single byte would let just one
        // of them through.
        const std::string go (pids.size(), 'g');
        // The parent still holds the read end here, so the pipe has a reader and the write cannot
        // raise SIGPIPE. A few bytes fit the pipe's buffer without blocking.
        EXPECT_EQ (::write (gate[1], go.data(), go.size()), (ssize_t) go.size());
        ::close (gate[0]);
        ::close (gate[1]);

        // Results keep the order of the argument lists, whichever child ends first.
        std::vector<Run> runs (pids.size());
        for (size_t i = 0; i < pids.size(); ++i)
            collectStatus (pids[i], runs[i]);
        return runs;
    }
}

class RenderOutputSafety : public RenderFolder
{
protected:
    void SetUp() override
    {
        // The base class comes first, as the next line already needs the folder.
        RenderFolder::SetUp();
        input = folder.getChildFile ("in.wav");
        // Half a second of sound. Tests that need another length write over this file before they
        // render. A failure here is fatal, so the test body does not run without its input.
        ASSERT_TRUE (writeBytes (input, plainWav (24000)));
    }

    // Gives the bytes of an undisturbed render and deletes its file, so that later checks of the
    // folder's entries do not find it. The extension in the name picks the format. The exit code
    // is checked with EXPECT because GoogleTest's ASSERT macros work only in functions that return
    // void.
    std::string renderOf (const juce::StringArray& options, const juce::String& name)
    {
        auto args = options;
        args.addArray ({ input.getFullPathName(), path (name) });
        const auto run = runRenderer (args);
        EXPECT_EQ (run.exitCode, 0) << run.err;
        const auto bytes = readBytes (folder.getChildFile (name));
        folder.getChildFile (name).deleteFile();
        return bytes;
    }

    juce::File input;
};

TEST_F (RenderOutputSafety, AFullDiskLeavesTheOldOutputAsItWasAndNoTemporaryFile)
{
    rlimit limit {};

    // An unprivileged process cannot raise its limit above the hard limit, so a low one would get
    // in the way of the limits set below. RLIM_INFINITY means no limit and is tested for by
    // itself.
    if (::getrlimit (RLIMIT_FSIZE, &limit) != 0 || (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 100000000))
        GTEST_SKIP() << "the file size limit (RLIMIT_FSIZE) cannot be set here, and a full disk cannot be made without it";

    const auto keep = folder.getChildFile ("keep.wav");
    const auto keptFlac = folder.getChildFile ("keep.flac");

    const struct
    {
        const char* format;
        juce::File output;
        const char* where;   // which bytes no longer fit
        int bytesShort;      // how far below the whole render's size the limit is; -1: at 20 bytes
    } cases[] = {
        { "wav", keep, "the last byte", 1 },
        { "wav", keep, "the second half", -2 },
        { "wav", keep, "the header", -1 },
        { "flac", keptFlac, "the last byte", 1 },
        { "flac", keptFlac, "the header", -1 },
        { "wav", folder.getChildFile ("new.wav"), "the last byte of a new output", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.format) + ", " + c.where);
        // Rendered with the same options as the limited runs below, since the limit is worked out
        // from this exact size.
        const auto whole = renderOf ({ "--roll", "1179" }, juce::String ("whole.") + c.format);
        ASSERT_GT (whole.size(), 1000u);
        // The outputs named "keep" get old contents anew in each case; new.wav has none, and must
        // still not exist after both runs.
        const bool existed = c.output.getFileName().startsWith ("keep");

        if (existed)
            ASSERT_TRUE (c.output.replaceWithText ("precious"));

        ChildSetup setup;
        // For a whole render of 100000 bytes, 1 gives a limit of 99999, -2 gives 50000 and -1
        // gives 20. Twenty bytes are fewer than the header of either a WAV or a FLAC file takes.
        setup.fileSizeLimit = (rlim_t) (c.bytesShort == -1 ? 20 : c.bytesShort == -2 ? whole.size() / 2 : whole.size() - (size_t) c.bytesShort);

        // With SIGXFSZ ignored the write that passes the limit fails with EFBIG, as one on a full disk fails
        // with ENOSPC.
        setup.ignoredSignals = { SIGXFSZ };
        const auto run = runRenderer ({ "--roll", "1179", input.getFullPathName(), c.output.getFullPathName() }, {}, 120000, setup);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (saysInOneLine (run, "cannot write " + c.output.getFullPathName() + ": file too large while writing it; "
                                         + (existed ? c.output.getFullPathName() + " is left as it was" : juce::String ("no file was made"))));
        EXPECT_TRUE (existed ? c.output.loadFileAsString() == "precious" : ! c.output.exists());
        EXPECT_TRUE (partialFiles (folder).isEmpty()) << partialFiles (folder).joinIntoString (" ");

        // With SIGXFSZ at its default, the signal ends the render, and its handler leaves nothing behind.
        setup.ignoredSignals.clear();
        // The size limit set above stays in force; only the treatment of the signal changes. The
        // list of ignored signals is emptied first so that SIGXFSZ is not asked for both ways.
        setup.defaultSignals = { SIGXFSZ };
        const auto killed = runRenderer ({ "--roll", "1179", input.getFullPathName(), c.output.getFullPathName() }, {}, 120000, setup);
        // The process must be seen to die of the signal itself. A renderer that cleaned up and
        // then left with an ordinary exit code would fail here.
        EXPECT_EQ (killed.signal, SIGXFSZ) << "exit code " << killed.exitCode << ": " << killed.err;
        EXPECT_TRUE (existed ? c.output.loadFileAsString() == "precious" : ! c.output.exists());
        EXPECT_TRUE (partialFiles (folder).isEmpty()) << partialFiles (folder).joinIntoString (" ");
    }

    // Standard output redirected to a file: the same check of every write.
    const auto whole = renderOf ({ "--roll", "1179" }, "whole.wav");
    const auto redirected = folder.getChildFile ("redirected.wav");
    // Opening with O_TRUNC happens in the test, before the renderer starts, so there is no old
    // content to preserve and none is checked afterwards.
    const int descriptor = ::open (redirected.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE (descriptor, 0);
    ChildSetup setup;
    // One byte short, so that it is the end of the stream that fails: an error on the last write
    // must still reach the exit code.
    setup.fileSizeLimit = (rlim_t) whole.size() - 1;
    setup.ignoredSignals = { SIGXFSZ };
    const auto toFile = runWithOutputTo ({ "--roll", "1179", input.getFullPathName(), "-" }, descriptor, setup);
    ::close (descriptor);
    EXPECT_EQ (toFile.exitCode, 2);
    EXPECT_TRUE (saysInOneLine (toFile, "cannot write standard output: file too large while writing it"));
}

TEST_F (RenderOutputSafety, RendersSideBySideToOneOutputLeaveOneWholeRender)
{
    // Long enough that two renders overlap for most of their run.
    ASSERT_TRUE (writeBytes (input, plainWav (sampleRate * 4)));
    const auto first = renderOf ({ "--roll", "1179", "--tail", "2" }, "first.wav");
    const auto second = renderOf ({ "--roll", "2894", "--tail", "2" }, "second.wav");
    // With equal sizes a mixture of the two could have the right length, so only the bytes can
    // tell. They must also differ, or the comparison in each round would prove nothing.
    ASSERT_EQ (first.size(), second.size());
    ASSERT_FALSE (first == second);
    const auto output = path ("shared.wav");

    // The output is not deleted between rounds: the first round creates it, and the later ones
    // race to replace an existing file.
    for (int round = 0; round < 30; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        const auto runs = runSideBySide ({ { "--roll", "1179", "--tail", "2", input.getFullPathName(), output },
                                           { "--roll", "2894", "--tail", "2", input.getFullPathName(), output } });

        for (const auto& run : runs)
            EXPECT_EQ (run.exitCode, 0);

        const auto result = readBytes (folder.getChildFile ("shared.wav"));
        // Either render may finish last, so both results are accepted, but nothing in between.
        EXPECT_TRUE (result == first || result == second) << "the output is neither render, but " << result.size() << " bytes of both";
        EXPECT_TRUE (partialFiles (folder).isEmpty()) << partialFiles (folder).joinIntoString (" ");
    }
}

TEST_F (RenderOutputSafety, NamesUpToTheLongestTheFileSystemTakesAreWritten)
{
    const auto reference = renderOf ({ "--roll", "7" }, "reference.wav");

    // The temporary file's name must stay within the limit too, whatever the output's name.
    juce::StringArray names;
    for (int length : { 200, 247, 250, 254, 255 })
        names.add (juce::String::repeatedString ("a", length - 4) + ".wav");

    juce::String accented;
    // The loop stops at 250 bytes, which is 125 characters, because two more would pass 251. The
    // five bytes of "x.wav" then make 255 bytes in 130 characters, so a limit counted in
    // characters would be wrong here.
    while (accented.getNumBytesAsUTF8() + 2 <= 251)
        accented << juce::String::fromUTF8 ("\xc3\xa9");   // two bytes each: a name of 255 bytes, not of 255 characters
    names.add (accented + "x.wav");

    for (const auto& name : names)
    {
        SCOPED_TRACE (juce::String ((int) name.getNumBytesAsUTF8()) + " bytes");
        ASSERT_LE ((int) name.getNumBytesAsUTF8(), 255);
        const auto run = runRenderer ({ "--roll", "7", input.getFullPathName(), path (name) });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_TRUE (readBytes (folder.getChildFile (name)) == reference);

        // Rendered again over the first: the temporary name beside an existing output of that length.
        ASSERT_EQ (runRenderer ({ "--roll", "7", input.getFullPathName(), path (name) }).exitCode, 0);
        EXPECT_TRUE (readBytes (folder.getChildFile (name)) == reference);
        EXPECT_TRUE (partialFiles (folder).isEmpty());
        // Removed so that the last check of this test can expect the input alone in the folder.
        folder.getChildFile (name).deleteFile();
    }

    // One byte more than the file system takes is refused before anything is rendered, saying so.
    const auto tooLong = juce::String::repeatedString ("b", 252) + ".wav";
    const auto run = runRenderer ({ "--roll", "7", input.getFullPathName(), path (tooLong) });
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_TRUE (saysInOneLine (run, "its name is 256 bytes long, and its folder holds names of at most 255"));
    EXPECT_EQ (entries (folder), juce::StringArray ({ "in.wav" }));
}

TEST_F (RenderOutputSafety, ASymbolicLinkThatLoopsIsRefusedAndLeftAsItIs)
{
    // symlink does not ask whether its target exists, so the first link can name the second before
    // that is made.
    ASSERT_EQ (::symlink ("loop-b.wav", path ("loop-a.wav").toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("loop-a.wav", path ("loop-b.wav").toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("self.wav", path ("self.wav").toRawUTF8()), 0);
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    // The target is relative to the folder the link is in, so sub/up leads back to sub itself.
    ASSERT_EQ (::symlink ("../sub", path ("sub/up").toRawUTF8()), 0);
    // Each "up" lands in sub again, and the ".." after them leads to the test's folder, where
    // loop-a.wav loops. Shortening the path as text would give up/up/loop-a.wav, a file in sub
    // that does not exist, and the link would pass for a dangling one.
    ASSERT_EQ (::symlink ("up/up/up/../loop-a.wav", path ("sub/through.wav").toRawUTF8()), 0);
    const auto before = entries (folder);

    for (const auto* name : { "loop-a.wav", "loop-b.wav", "self.wav", "sub/through.wav" })
    {
        SCOPED_TRACE (name);
        const auto run = runRenderer ({ input.getFullPathName(), path (name) }, {}, 30000);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (saysInOneLine (run, "cannot write " + path (name) + ": it is a symbolic link that loops or runs through too many links, which is not followed"));
    }

    EXPECT_EQ (entries (folder), before);
    // The listing holds names only, so a link replaced by a plain file of the same name would go
    // unnoticed there; the link's own text shows that it is still a link.
    EXPECT_EQ (linkText (path ("loop-a.wav")), "loop-b.wav");
    EXPECT_EQ (linkText (path ("loop-b.wav")), "loop-a.wav");
    EXPECT_EQ (linkText (path ("self.wav")), "self.wav");
    EXPECT_EQ (entries (folder.getChildFile ("sub")), juce::StringArray ({ "through.wav", "up" }));
}

TEST_F (RenderOutputSafety, BatchesThatMakeTheSameNewFolderAtOnceBothSucceed)
{
    // A tenth of a second of input keeps the thirty rounds short.
    ASSERT_TRUE (writeBytes (input, plainWav (4800)));

    for (int round = 0; round < 30; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        // A new name each round, because once the folder exists there is no race left to make it.
        const auto out = path ("new-" + juce::String (round));
        // Different rolls give different file names, so the two batches share the folder but no
        // output.
        const auto runs = runSideBySide ({ { "--rolls", "1", input.getFullPathName(), out }, { "--rolls", "2", input.getFullPathName(), out } });

        // The batch that comes second to making the folder must take it as it finds it rather than
        // fail.
        for (const auto& run : runs)
            EXPECT_EQ (run.exitCode, 0);

        EXPECT_EQ (entries (juce::File (out)), juce::StringArray ({ "in.roll-0001.wav", "in.roll-0002.wav" }));
    }
}

#endif
