#include "FuzzChecks.h"

#include "plugin/BrivoxProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <sys/wait.h>
#endif

using namespace brivox;

// Every input the fuzzers ever kept (tests/fuzz/corpus/<target>/) goes through the same checks here, in
// every build, so an input that once found a fault keeps being tried.

namespace
{
    using Check = juce::String (*) (const std::uint8_t*, std::size_t);

    void replayCorpus (const char* target, Check check, int expectedAtLeast)
    {
        const auto folder = juce::File (BRIVOX_FUZZ_CORPUS_DIR).getChildFile (target);
        const auto files = folder.findChildFiles (juce::File::findFiles, false, "*");

        // A corpus that went missing would make this test pass on nothing.
        ASSERT_GE (files.size(), expectedAtLeast) << folder.getFullPathName();

        for (const auto& file : files)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFileName();
            const auto problem = check (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
            EXPECT_TRUE (problem.isEmpty()) << file.getFileName() << ": " << problem;
        }
    }

    /** A state block made by hand: magic, little-endian length, the text, a zero byte. */
    juce::MemoryBlock stateBlock (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        block.append ("VC2!", 4);
        const auto utf8 = xmlText.toRawUTF8();
        const auto length = (juce::uint32) std::strlen (utf8);
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (length);
        block.append (&littleEndian, 4);
        block.append (utf8, length);
        block.append ("", 1);
        return block;
    }

    juce::String stateText (const char* id, const juce::String& value)
    {
        juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Brivox>";

        for (auto* other : { "roll", "wild", "mix", "out", "twin" })
        {
            const juce::String v = juce::String (other) == id ? value : (juce::String (other) == "roll" ? "12" : "1");
            text << "<PARAM id=\"" << other << "\" value=\"" << v << "\"/>";
        }

        return text + "</Brivox>";
    }

    float loadValue (const char* id, const juce::String& value)
    {
        BrivoxProcessor processor;
        const auto block = stateBlock (stateText (id, value));
        processor.setStateInformation (block.getData(), (int) block.getSize());
        return processor.parameters.getRawParameterValue (id)->load();
    }
}

TEST (FuzzFindings, EntityExpansionInAStateIsIgnoredAtOnce)
{
    // A few hundred bytes whose entities expand to megabytes: the parser would take minutes.
    juce::String text = "<?xml version=\"1.0\"?>\n<!DOCTYPE Brivox [\n<!ENTITY a0 \"lol\">\n";

    for (int level = 1; level <= 7; ++level)
    {
        text << "<!ENTITY a" << level << " \"";

        for (int i = 0; i < 10; ++i)
            text << "&a" << (level - 1) << ";";

        text << "\">\n";
    }

    text << "]>\n<Brivox><PARAM id=\"roll\" value=\"&a7;\"/><PARAM id=\"wild\" value=\"0.9\"/></Brivox>";

    BrivoxProcessor processor;
    const auto block = stateBlock (text);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0);
    EXPECT_EQ (processor.parameters.getRawParameterValue ("wild")->load(), 0.5f);   // untouched
}

TEST (FuzzFindings, DeeplyNestedStateIsIgnoredWithoutOverflowingTheStack)
{
    // 100 000 nested elements overflow an 8 MB stack in the framework's recursive parser; a host thread
    // has far less.
    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\"?>\n<Brivox><PARAM id=\"wild\" value=\"0.9\"/>";

    for (int i = 0; i < 100000; ++i)
        text << "<a>";

    text << "</Brivox>";

    BrivoxProcessor processor;
    const auto block = stateBlock (text.toString());
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (processor.parameters.getRawParameterValue ("wild")->load(), 0.5f);
}

TEST (FuzzFindings, StateWithCommentsStillLoads)
{
    // What the safety check must not refuse: comments and processing instructions are ordinary XML.
    BrivoxProcessor processor;
    const auto block = stateBlock ("<?xml version=\"1.0\"?>\n<!-- saved by a host --><Brivox><?pi x?>"
                                   "<PARAM id=\"wild\" value=\"0.9\"/><!-- <PARAM id=\"mix\" value=\"0\"/> --></Brivox>");
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (processor.parameters.getRawParameterValue ("wild")->load(), 0.9f);
    EXPECT_EQ (processor.parameters.getRawParameterValue ("mix")->load(), 1.0f);
}

TEST (FuzzFindings, StateThatNamesAnAttributeTwiceIsIgnored)
{
    // Not well-formed XML; the framework would load the first value, save both and load the other next time.
    BrivoxProcessor processor;
    const auto block = stateBlock ("<?xml version=\"1.0\"?>\n<Brivox><PARAM id=\"wild\" value=\"0.9\" value=\"0.2\"/>"
                                   "<PARAM id=\"mix\" value=\"0.3\"/><PARAM id=\"twin\" value=\"1\"/></Brivox>");
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (processor.parameters.getRawParameterValue ("wild")->load(), 0.5f);
    EXPECT_EQ (processor.parameters.getRawParameterValue ("mix")->load(), 1.0f);
}

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
TEST (FuzzFindings, RendererRefusesAnArgumentThatIsNotUtf8WithOneLine)
{
    // Bytes 0xff 0xfe cannot start UTF-8; the framework's strings would read past their end. The shell
    // passes them on as they are, which the framework's process launcher cannot.
    const auto errors = juce::File::createTempFile ("render-errors");
    const auto command = "'" + juce::String (BRIVOX_RENDER_PATH) + "' --roll \"$(printf '\\377\\376')\" in.wav out.wav 2>'"
                         + errors.getFullPathName() + "'";
    const int status = std::system (command.toRawUTF8());
    const auto message = errors.loadFileAsString();
    errors.deleteFile();

    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 2);
    EXPECT_EQ (message, "brivox-render: argument 2 is not valid UTF-8\n");
}
#endif

TEST (FuzzCorpus, StateBlocks) { replayCorpus ("state", fuzzcheck::checkStateBlock, 10); }
TEST (FuzzCorpus, SignUpMarkers) { replayCorpus ("signup", fuzzcheck::checkSignUpMarker, 10); }
TEST (FuzzCorpus, RenderArguments) { replayCorpus ("render-args", fuzzcheck::checkRenderArguments, 10); }

TEST (FuzzCorpus, StateValuesThatAreNoNumbersLeaveEveryParameterInRange)
{
    // Hand-written values a damaged or foreign project may hold, for every parameter.
    const char* values[] { "nan", "NaN", "-nan", "inf", "-inf", "Infinity", "1e30", "-1e30", "1e400", "-1e400",
                           "abc", "", "0x10", "  5  ", "7.5", "1e-45", "-0", "99999999999" };

    for (auto* id : { "roll", "wild", "mix", "out", "twin" })
    {
        for (auto* value : values)
        {
            const auto block = stateBlock (stateText (id, value));
            const auto problem = fuzzcheck::checkStateBlock (static_cast<const std::uint8_t*> (block.getData()), block.getSize());
            EXPECT_TRUE (problem.isEmpty()) << id << " = \"" << value << "\": " << problem;
        }
    }
}

TEST (FuzzCorpus, StateValuesBeyondTheRangeLandOnItsEnds)
{
    for (auto* high : { "1e30", "inf", "1e400" })
    {
        SCOPED_TRACE (high);
        EXPECT_EQ (loadValue ("roll", high), 9999.0f);
        EXPECT_EQ (loadValue ("wild", high), 1.0f);
        EXPECT_EQ (loadValue ("out", high), 12.0f);
        EXPECT_EQ (loadValue ("twin", high), 1.0f);
    }

    for (auto* low : { "-1e30", "-inf", "-1e400" })
    {
        SCOPED_TRACE (low);
        EXPECT_EQ (loadValue ("roll", low), 1.0f);
        EXPECT_EQ (loadValue ("mix", low), 0.0f);
        EXPECT_EQ (loadValue ("out", low), -24.0f);
        EXPECT_EQ (loadValue ("twin", low), 0.0f);
    }
}

TEST (FuzzCorpus, StateValuesThatAreNotANumberTakeTheDefault)
{
    // As if the value were missing: the parameter takes its default.
    for (auto* value : { "nan", "NaN", "-nan" })
    {
        SCOPED_TRACE (value);
        EXPECT_EQ (juce::roundToInt (loadValue ("roll", value)), 7);
        EXPECT_EQ (loadValue ("wild", value), 0.5f);
        EXPECT_EQ (loadValue ("mix", value), 1.0f);
        EXPECT_EQ (loadValue ("out", value), 0.0f);
        EXPECT_EQ (loadValue ("twin", value), 1.0f);
    }
}
