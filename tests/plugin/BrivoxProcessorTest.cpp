/*
 * Drives one processor the way a host would and checks what it answers: parameters and their
 * texts, bus layouts, tempo, and the roll number with its history. Each test builds its own
 * processor, so the roll, history and tempo start from their defaults and the order of the tests
 * does not matter. Parameters are reached by ID through a helper, or by index where host order is
 * the point. Tempo travels from a small play head through one processed block before it can be
 * read back.
 */
#include "plugin/BrivoxProcessor.h"
#include "roll/ParameterText.h"

#include <gtest/gtest.h>

#include <set>

using namespace brivox;

namespace
{
    // Looks the parameter up by ID and puts that ID in the failure message. The reference points
    // into the processor, so it must not outlive it.
    juce::RangedAudioParameter& parameter (BrivoxProcessor& processor, const char* id)
    {
        auto* p = processor.parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    void setRaw (BrivoxProcessor& processor, const char* id, float value)
    {
        auto& p = parameter (processor, id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    /** A play head that reports a fixed tempo, or none at all. */
    struct TempoHead : juce::AudioPlayHead
    {
        // Left empty, the head reports a position that has no tempo in it.
        juce::Optional<double> bpm;
        // False makes the head report no position at all, a different case from a position without
        // a tempo.
        bool hasPosition = true;

        juce::Optional<PositionInfo> getPosition() const override
        {
            if (! hasPosition)
                return {};

            PositionInfo info;

            // An empty bpm must not be dereferenced, and leaving the field unset is what lets the
            // processor see a position without a tempo.
            if (bpm.hasValue())
                info.setBpm (*bpm);

            return info;
        }
    };

    // One input bus and one output bus. A disabled set still adds a bus, so the layout keeps the
    // same shape with zero channels on that side.
    juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return layout;
    }
}

TEST (Processor, ParametersInHostOrderWithTheirRangesAndDefaults)
{
    BrivoxProcessor processor;
    const auto& params = processor.getParameters();
    // Stops the test here on a wrong count, because the lines below index the list by position.
    ASSERT_EQ (params.size(), 5);

    // The bounds and default are in plain units (roll number, dB), not the 0 to 1 values a host
    // sees.
    struct Expected { const char* id; int version; const char* name; float lo, hi, def; };
    const Expected expected[] = { { "roll", 1, "Roll", 1.0f, 9999.0f, 7.0f },
                                  { "wild", 1, "Wild", 0.0f, 1.0f, 0.5f },
                                  { "mix", 1, "Mix", 0.0f, 1.0f, 1.0f },
                                  { "out", 1, "Output", -24.0f, 12.0f, 0.0f },
                                  { "twin", 2, "Twin dice", 0.0f, 1.0f, 1.0f } };

    for (int i = 0; i < 5; ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        // Names the parameter in the failures of this pass, since the checks themselves would show
        // bare values.
        SCOPED_TRACE (expected[i].id);
        EXPECT_EQ (p->getParameterID(), expected[i].id);
        EXPECT_EQ (p->getVersionHint(), expected[i].version);
        EXPECT_EQ (p->getName (100), expected[i].name);
        EXPECT_EQ (p->getNormalisableRange().start, expected[i].lo);
        EXPECT_EQ (p->getNormalisableRange().end, expected[i].hi);
        // The stored default is normalised, so it is converted back first. For Output, 0 dB lies
        // at 24 / 36 = 0.667 of the range from -24 to 12 and must come back as 0, within float
        // rounding.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), expected[i].def);
        // A skew of 1 means the host's 0 to 1 maps to the range in a straight line.
        EXPECT_EQ (p->getNormalisableRange().skew, 1.0f);
    }

    EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (params[0]), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (params[4]), nullptr);

    // Roll numbers are steps, one per number, which hosts (and the plug-in wrappers) learn from these two.
    EXPECT_TRUE (params[0]->isDiscrete());
    // Both ends count: 1 to 9999 is 9999 values.
    EXPECT_EQ (params[0]->getNumSteps(), 9999);
    EXPECT_EQ (params[0]->getText (params[0]->getValue(), 100), "7");
    EXPECT_FALSE (params[1]->isDiscrete());
    EXPECT_FALSE (params[2]->isDiscrete());
    EXPECT_FALSE (params[3]->isDiscrete());
    EXPECT_TRUE (params[4]->isDiscrete());
    EXPECT_FLOAT_EQ (parameter (processor, "out").getNormalisableRange().interval, 0.1f);
    EXPECT_EQ (processor.getRollNumber(), 7);
    EXPECT_FLOAT_EQ (processor.getWild(), 0.5f);
    EXPECT_TRUE (processor.isTwinOn());
}

TEST (Processor, ParameterTexts)
{
    // Percent: value x 100 in float, rounded to nearest with ties to even.
    EXPECT_EQ (parameterText::percentText (0.5f), "50%");
    // 0.375 and 0.125 are exact in binary, so 37.5 and 12.5 are true ties: the first goes up to
    // the even 38, the second down to the even 12.
    EXPECT_EQ (parameterText::percentText (0.375f), "38%");
    EXPECT_EQ (parameterText::percentText (0.125f), "12%");
    EXPECT_EQ (parameterText::percentText (0.0f), "0%");
    EXPECT_FLOAT_EQ (parameterText::percentValue ("50"), 0.5f);
    // The percent sign is optional when reading, so typed text and the parameter's own text both
    // parse.
    EXPECT_FLOAT_EQ (parameterText::percentValue ("37%"), 0.37f);
    EXPECT_FLOAT_EQ (parameterText::percentValue ("37"), 0.37f);
    EXPECT_EQ (parameterText::decibelText (0.0f), "0.0 dB");
    EXPECT_EQ (parameterText::decibelText (-24.0f), "-24.0 dB");
    EXPECT_EQ (parameterText::decibelText (-3.46f), "-3.5 dB");

    // And the parameters use them.
    BrivoxProcessor processor;
    auto& wild = parameter (processor, "wild");
    // A parameter makes text from its normalised value, hence the conversion first.
    EXPECT_EQ (wild.getText (wild.convertTo0to1 (0.375f), 100), "38%");
    EXPECT_FLOAT_EQ (wild.convertFrom0to1 (wild.getValueForText ("37%")), 0.37f);
    auto& out = parameter (processor, "out");
    // -6 dB is (-6 + 24) / 36 = 0.5 normalised, and the text must show the dB value again.
    EXPECT_EQ (out.getText (out.convertTo0to1 (-6.0f), 100), "-6.0 dB");
}

TEST (Processor, FixedAnswers)
{
    BrivoxProcessor processor;
    EXPECT_EQ (processor.getName(), "Brivox");
    EXPECT_EQ (processor.getTailLengthSeconds(), 6.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);

    // The factory hands over a new object, so the unique_ptr takes ownership and deletes it.
    std::unique_ptr<juce::AudioProcessor> fromFactory (createPluginFilter());
    EXPECT_NE (dynamic_cast<BrivoxProcessor*> (fromFactory.get()), nullptr);
}

TEST (Processor, BusLayouts)
{
    BrivoxProcessor processor;
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto disabled = juce::AudioChannelSet::disabled();

    EXPECT_TRUE (processor.checkBusesLayoutSupported (layoutOf (mono, mono)));
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layoutOf (stereo, stereo)));
    // Mono may widen to stereo, but the next line shows that stereo may not fold down to mono.
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layoutOf (mono, stereo)));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layoutOf (stereo, mono)));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layoutOf (disabled, stereo)));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layoutOf (stereo, juce::AudioChannelSet::createLCR())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layoutOf (juce::AudioChannelSet::quadraphonic(),
                                                                 juce::AudioChannelSet::quadraphonic())));
}

TEST (Processor, TempoFromThePlayHead)
{
    struct Case { bool hasHead; bool hasPosition; juce::Optional<double> bpm; double expected; };
    // The first three rows lack a head, a position and a tempo in turn, and each falls back to
    // 120. The lower bound is exclusive: 20.0 falls back to 120 while 20.5 is taken as it is.
    const Case cases[] = { { false, false, {}, 120.0 },
                           { true, false, {}, 120.0 },
                           { true, true, {}, 120.0 },
                           { true, true, 20.0, 120.0 },
                           { true, true, 20.5, 20.5 },
                           { true, true, 0.0, 120.0 },
                           { true, true, 174.0, 174.0 } };

    for (const auto& c : cases)
    {
        // A new processor per row keeps a tempo read in an earlier row from hiding a missing
        // fallback.
        BrivoxProcessor processor;
        TempoHead head;
        head.bpm = c.bpm;
        head.hasPosition = c.hasPosition;
        processor.setPlayHead (c.hasHead ? &head : nullptr);
        processor.prepareToPlay (44100.0, 64);

        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        // The tempo is read while a block is processed, so the getter is checked after this call.
        processor.processBlock (buffer, midi);
        EXPECT_EQ (processor.getBlockTempo(), c.expected);
    }
}

TEST (Processor, RollAndBackKeepAHistoryOfAHundred)
{
    BrivoxProcessor processor;
    EXPECT_FALSE (processor.canGoBack());

    // seen[0] is the starting number and seen[k] the number after k throws, which the checks below
    // use as the expected history.
    std::vector<int> seen { processor.getRollNumber() };

    // One press more than the history holds, so that exactly one entry is dropped.
    for (int press = 0; press < 101; ++press)
    {
        const int before = processor.getRollNumber();
        processor.throwDice();
        const int after = processor.getRollNumber();
        // A throw must change the number, even when the range would allow the same one again.
        EXPECT_NE (after, before);
        EXPECT_TRUE (after >= 1 && after <= 9999);
        // The newest entry is at the end, and it is the number left behind, not the one just
        // thrown.
        EXPECT_EQ (processor.getRollHistory().getLast(), before);
        seen.push_back (after);
    }

    // 101 presses keep the 100 newest earlier numbers: the starting 7 has been dropped.
    ASSERT_EQ (processor.getRollHistory().size(), 100);
    EXPECT_EQ (processor.getRollHistory()[0], seen[1]);

    for (int back = 0; back < 100; ++back)
    {
        ASSERT_TRUE (processor.canGoBack());
        processor.goBack();
        // seen holds 102 numbers, so the first step back expects seen[100] and the hundredth
        // seen[1], the oldest one kept.
        EXPECT_EQ (processor.getRollNumber(), seen[seen.size() - 2 - (size_t) back]);
    }

    EXPECT_FALSE (processor.canGoBack());
    const int last = processor.getRollNumber();
    processor.goBack();   // nothing to go back to
    EXPECT_EQ (processor.getRollNumber(), last);
}

TEST (Processor, BackAfterRollRestoresAndWalksFurther)
{
    BrivoxProcessor processor;
    processor.setRoll (100);
    processor.throwDice();
    const int second = processor.getRollNumber();
    processor.throwDice();
    // Two throws were made from 100, so the first step back gives the number between them and the
    // second gives 100.
    processor.goBack();
    EXPECT_EQ (processor.getRollNumber(), second);
    processor.goBack();
    EXPECT_EQ (processor.getRollNumber(), 100);
}

TEST (Processor, SetRollHoldsToTheRangeAndNotifiesTheHost)
{
    struct Listener : juce::AudioProcessorListener
    {
        int gestureStarts = 0, gestureEnds = 0, changes = 0;
        // Index 0 is the roll parameter. The comparison adds 1 for it and 0 for the others.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changes += index == 0; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { gestureStarts += index == 0; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { gestureEnds += index == 0; }
    } listener;

    BrivoxProcessor processor;
    processor.addListener (&listener);

    // Order matters for the change count: from 7 the roll goes to 1234, 1, 1, 9999, 9999, 1, which
    // is four real changes in six calls.
    const std::pair<int, int> cases[] = { { 1234, 1234 }, { 0, 1 }, { -50, 1 }, { 20000, 9999 }, { 9999, 9999 }, { 1, 1 } };

    for (auto [asked, expected] : cases)
    {
        processor.setRoll (asked);
        EXPECT_EQ (processor.getRollNumber(), expected) << asked;
    }

    // One gesture per call, even where the number stays the same, and each one begun is also
    // ended.
    EXPECT_EQ (listener.gestureStarts, 6);
    EXPECT_EQ (listener.gestureEnds, 6);
    // At least the four real changes must be reported. Repeated values may or may not be, so this
    // is a lower bound.
    EXPECT_GE (listener.changes, 4);
    processor.removeListener (&listener);
}

TEST (Processor, ThrowDiceCoversTheRange)
{
    BrivoxProcessor processor;
    std::set<int> values;

    for (int i = 0; i < 2000; ++i)
    {
        processor.throwDice();
        values.insert (processor.getRollNumber());
    }

    // The set is sorted, so its first and last elements are the smallest and largest numbers
    // thrown.
    EXPECT_GE (*values.begin(), 1);
    EXPECT_LE (*values.rbegin(), 9999);
    // 2000 even draws from 9999 numbers give about 1810 different ones, so 1500 leaves room for
    // chance but fails if the throws stay within a small part of the range.
    EXPECT_GT (values.size(), 1500u);
}
