/*
 * Checks that a processor's saved state restores its parameters in another instance, and how
 * loading treats old, partial and damaged blocks. Blocks come either from getStateInformation or,
 * for states the current code would not write, from blockOf, and go into setStateInformation. The
 * results are read back as real values, as normalised values or through a listener. Many tests
 * first move the target away from its defaults, because a load that did nothing could otherwise
 * pass unnoticed.
 */
#include "plugin/BrivoxProcessor.h"

#include <gtest/gtest.h>

using namespace brivox;

namespace
{
    // Takes the value in the parameter's own units, such as 4321 for roll or -6 for out, and
    // normalises it, since setValueNotifyingHost expects 0 to 1. The id must exist in the tree.
    void setParameter (BrivoxProcessor& processor, const char* id, float value)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    float valueOf (BrivoxProcessor& processor, const char* id)
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }

    struct Snapshot
    {
        float roll, wild, mix, out, twin;

        explicit Snapshot (BrivoxProcessor& p)
            : roll (valueOf (p, "roll")), wild (valueOf (p, "wild")), mix (valueOf (p, "mix")),
              out (valueOf (p, "out")), twin (valueOf (p, "twin")) {}

        // Exact float comparison is intended: a restored value has to be the same float, and a
        // refused block must not move any of the five at all.
        bool operator== (const Snapshot& o) const
        {
            return roll == o.roll && wild == o.wild && mix == o.mix && out == o.out && twin == o.twin;
        }
    };

    /** A state block made by hand: magic, little-endian length, the text, a zero byte. */
    juce::MemoryBlock blockOf (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        block.append ("VC2!", 4);
        const auto utf8 = xmlText.toRawUTF8();
        // Counts UTF-8 bytes, not characters, and leaves out the closing zero. For the nine bytes
        // of <Brivox/> the field holds 9 and the whole block is 4 + 4 + 9 + 1 = 18 bytes.
        const auto length = (juce::uint32) strlen (utf8);
        const juce::uint32 le = juce::ByteOrder::swapIfBigEndian (length);
        block.append (&le, 4);
        block.append (utf8, length);
        block.append ("", 1);
        return block;
    }

    // Each value differs from the parameter's default (7, 0.5, 1, 0 and 1), so both a reset to
    // defaults and a load without effect become visible in all five.
    void setNonDefaults (BrivoxProcessor& processor)
    {
        setParameter (processor, "roll", 4321.0f);
        setParameter (processor, "wild", 0.25f);
        setParameter (processor, "mix", 0.6f);
        setParameter (processor, "out", -6.0f);
        setParameter (processor, "twin", 0.0f);
    }
}

TEST (State, FreshProcessorRoundTripsItsDefaults)
{
    BrivoxProcessor source, target;
    setNonDefaults (target);

    juce::MemoryBlock block;
    source.getStateInformation (block);
    target.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (valueOf (target, "roll"), 7.0f);
    EXPECT_EQ (valueOf (target, "wild"), 0.5f);
    EXPECT_EQ (valueOf (target, "mix"), 1.0f);
    EXPECT_EQ (valueOf (target, "out"), 0.0f);
    EXPECT_EQ (valueOf (target, "twin"), 1.0f);
}

TEST (State, SavedValuesComeBackInAnotherInstance)
{
    BrivoxProcessor source, target;
    setNonDefaults (source);

    juce::MemoryBlock block;
    source.getStateInformation (block);
    target.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_TRUE (Snapshot (target) == Snapshot (source));
    EXPECT_EQ (target.getRollNumber(), 4321);
    EXPECT_FALSE (target.isTwinOn());
}

TEST (State, BlockLayoutIsTheFrameworksXmlInBinary)
{
    BrivoxProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    const auto* bytes = static_cast<const char*> (block.getData());
    // Eight header bytes and the closing zero make nine, so anything larger has some text.
    // Stopping here also keeps the reads of the magic and the length inside the block.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");

    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    // Must hold before the next line indexes by the stored length, which would otherwise reach
    // past the block.
    ASSERT_EQ (block.getSize(), (size_t) length + 9);
    EXPECT_EQ (bytes[8 + length], 0);

    const juce::String text (juce::CharPointer_UTF8 (bytes + 8), (size_t) length);
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_FALSE (text.containsChar ('\n'));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Brivox"));

    juce::StringArray ids;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        ids.add (child->getStringAttribute ("id"));
    // Sorting keeps the order of the children out of the test; only the set of ids is fixed.
    ids.sort (false);
    EXPECT_EQ (ids.joinIntoString (","), "mix,out,roll,twin,wild");
}

TEST (State, FirstVersionStateSwitchesDieTwoOffAndTellsTheHost)
{
    struct Listener : juce::AudioProcessorListener
    {
        int twinChanges = 0;
        // Starts outside the normalised range, so that a notification that never came cannot pass
        // for the 0 that means off.
        float lastTwin = -1.0f;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            // Relies on twin being the parameter at index 4; if the parameters are reordered, this
            // number has to follow.
            if (index == 4) { ++twinChanges; lastTwin = value; }
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } listener;

    BrivoxProcessor processor;
    processor.addListener (&listener);

    const auto block = blockOf (R"(<?xml version="1.0" encoding="UTF-8"?> <Brivox><PARAM id="roll" value="77.0"/>)"
                                R"(<PARAM id="wild" value="0.3"/><PARAM id="mix" value="0.5"/><PARAM id="out" value="-3.0"/></Brivox>)");
    // The block has no twin child. A fresh processor has twin on, so the switch to off must come
    // from this load and reach the listener.
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (processor.getRollNumber(), 77);
    EXPECT_FLOAT_EQ (valueOf (processor, "wild"), 0.3f);
    EXPECT_FALSE (processor.isTwinOn());
    EXPECT_GE (listener.twinChanges, 1);
    EXPECT_EQ (listener.lastTwin, 0.0f);
    processor.removeListener (&listener);
}

// A missing roll, wild, mix or out falls back to its default, not to the value held before the
// load. A missing twin is different: it means off, so this state has to name it. The unknown id is
// passed over.
TEST (State, TwinStoredOnStaysOnAndMissingValuesTakeTheirDefaults)
{
    BrivoxProcessor processor;
    setNonDefaults (processor);

    const auto block = blockOf (R"(<?xml version="1.0" encoding="UTF-8"?> <Brivox><PARAM id="twin" value="1.0"/>)"
                                R"(<PARAM id="unknown" value="3.0"/></Brivox>)");
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_TRUE (processor.isTwinOn());
    EXPECT_EQ (processor.getRollNumber(), 7);
    EXPECT_EQ (valueOf (processor, "wild"), 0.5f);
    EXPECT_EQ (valueOf (processor, "mix"), 1.0f);
    EXPECT_EQ (valueOf (processor, "out"), 0.0f);
}

TEST (State, RootNameIsComparedWithoutCase)
{
    BrivoxProcessor processor;
    const auto block = blockOf (R"(<?xml version="1.0" encoding="UTF-8"?> <BRIVOX><PARAM id="roll" value="123.0"/>)"
                                R"(<PARAM id="twin" value="1.0"/></BRIVOX>)");
    // The default roll is 7, so reading 123 afterwards proves that the upper-case root was
    // accepted and its children applied.
    processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (processor.getRollNumber(), 123);
}

TEST (State, BlocksThatDoNotParseChangeNothing)
{
    juce::MemoryBlock truncated = blockOf (R"(<?xml version="1.0" encoding="UTF-8"?> <Brivox><PARAM id="roll" value="55.0"/></Brivox>)");
    // Removes the closing zero and the last 19 characters, so the text breaks off inside the word
    // value. The length field still states the full size.
    truncated.setSize (truncated.getSize() - 20);

    juce::MemoryBlock zeroLength;
    // The size is given because the literal contains zeros: 4 bytes of magic, 4 of length and 9 of
    // text. The text itself is a valid root, so only the length can cause the refusal.
    zeroLength.append ("VC2!\0\0\0\0<Brivox/>", 17);

    juce::MemoryBlock negativeLength;
    negativeLength.append ("VC2!\xff\xff\xff\xff<Brivox/>", 17);

    juce::MemoryBlock hugeLength;
    // Little-endian 0x7fffffff, the largest positive signed length. It is kept out of the table
    // below because this block does load.
    hugeLength.append ("VC2!\xff\xff\xff\x7f<Brivox/>", 17);

    struct Case { const char* name; juce::MemoryBlock block; };
    const Case cases[] = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock ("VC2!\x05\0\0\0", 8) },
        { "no magic", [] { auto b = blockOf ("<Brivox/>"); static_cast<char*> (b.getData())[0] = 'X'; return b; }() },
        { "length zero", zeroLength },
        { "negative length", negativeLength },
        { "not XML", blockOf ("this is not xml at all") },
        { "truncated XML", truncated },
        { "other root", blockOf (R"(<?xml version="1.0"?> <Other><PARAM id="roll" value="55.0"/></Other>)") },
        { "plain XML without the header", juce::MemoryBlock ("<Brivox/>", 9) },
    };

    for (const auto& c : cases)
    {
        // A new instance for each row keeps one wrongly accepted block from affecting the next
        // comparison.
        BrivoxProcessor processor;
        setNonDefaults (processor);
        const Snapshot before (processor);
        processor.setStateInformation (c.block.getData(), (int) c.block.getSize());
        EXPECT_TRUE (Snapshot (processor) == before) << c.name;
    }

    // A length beyond the bytes present is cut to what is there, and here that still parses.
    BrivoxProcessor processor;
    processor.setStateInformation (hugeLength.getData(), (int) hugeLength.getSize());
    EXPECT_FALSE (processor.isTwinOn());   // a valid root without a twin value: the first version's sound
}

TEST (State, LoadingLeavesTheRollHistoryAlone)
{
    BrivoxProcessor processor;
    processor.setRoll (11);
    processor.throwDice();
    processor.throwDice();
    const auto history = processor.getRollHistory();

    BrivoxProcessor other;
    other.setRoll (999);
    juce::MemoryBlock block;
    other.getStateInformation (block);
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (processor.getRollNumber(), 999);
    EXPECT_EQ (processor.getRollHistory(), history);
    // Going back must land on the newest entry from before the load. Had loading recorded
    // anything, the history would differ and this step would end elsewhere.
    processor.goBack();
    EXPECT_EQ (processor.getRollNumber(), history.getLast());
}

TEST (State, EveryParameterReportsExactlyTheValueItsStoredValueMapsTo)
{
    // The parameter tree leaves a parameter alone when the stored value denormalises to what it holds; a
    // switch keeps a raw value between its steps then (0.36 and 0 both mean off), and a float one ulp away
    // from the stored value keeps its ulp. After a load the host must read the stored value's own.
    struct Case
    {
        const char* name;
        const char* id;
        float rawBefore;        // normalised, set by the host before the load
        const char* stored;     // the state's value, or nullptr for no child
        float expected;         // normalised
    };

    // Roll runs from 1, so 42 normalises to (42 - 1) / 9998. That row already holds the right
    // value, and the load must leave it exact.
    const Case cases[] {
        { "switch off, raw 0.36", "twin", 0.36f, "0.0", 0.0f },
        { "switch on, raw 0.64", "twin", 0.64f, "1.0", 1.0f },
        { "switch on, raw 0.5", "twin", 0.5f, "1", 1.0f },
        { "wild an ulp above 0.3", "wild", std::nextafter (0.3f, 1.0f), "0.3", 0.3f },
        { "mix an ulp below its default, no child", "mix", std::nextafter (1.0f, 0.0f), nullptr, 1.0f },
        { "roll 42", "roll", 41.0f / 9998.0f, "42", 41.0f / 9998.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BrivoxProcessor processor;
        auto* parameter = processor.parameters.getParameter (c.id);
        parameter->setValueNotifyingHost (c.rawBefore);

        juce::String children = R"(<PARAM id="twin" value="1"/>)";

        // The tested parameter gets its own child, and twin is added beside it unless twin is the
        // one under test. Without a twin child the state would count as a first-version one and
        // switch twin off.
        if (c.stored != nullptr)
            children = juce::String (R"(<PARAM id=")") + c.id + R"(" value=")" + c.stored + R"("/>)"
                       + (juce::String (c.id) == "twin" ? "" : children);

        const auto block = blockOf (R"(<?xml version="1.0" encoding="UTF-8"?> <Brivox>)" + children + "</Brivox>");
        processor.setStateInformation (block.getData(), (int) block.getSize());

        // Compared exactly, because EXPECT_FLOAT_EQ tolerates a few ulps and would let the one-ulp
        // rows pass without any correction.
        EXPECT_EQ (parameter->getValue(), c.expected);
    }
}
