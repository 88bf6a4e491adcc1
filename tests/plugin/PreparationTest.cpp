// A preparation is a new start: whatever an instance played before, the next render after prepareToPlay is
// bit for bit what a fresh instance renders. Hosts reuse instances, so a bounce, the next playback and a
// collaborator's render of the same session only agree if this holds.
#include "../chain/EffectTestSupport.h"

#include "plugin/BrivoxProcessor.h"

#include <gtest/gtest.h>

using namespace brivox;

using namespace effecttest;

namespace
{
    // An aggregate with defaults, so a case writes just the leading fields that differ: { allFour,
    // 0.9f } keeps TWIN on.
    struct Settings
    {
        int roll = 7;
        float wild = 0.5f;
        bool twin = true;
    };

    // Sets all three parameters through the host's route, converting plain values to 0 to 1. No
    // setting is left over from what the instance played earlier.
    void apply (BrivoxProcessor& processor, const Settings& settings)
    {
        const auto set = [&processor] (const char* id, float value)
        {
            auto* parameter = processor.parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        };

        set ("roll", (float) settings.roll);
        set ("wild", settings.wild);
        set ("twin", settings.twin ? 1.0f : 0.0f);
    }

    void prepare (BrivoxProcessor& processor, double sampleRate, int blockSize)
    {
        // prepareToPlay does not itself store the rate, block size or channel counts in the base
        // class, so they are set first.
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    // Works on a copy, so one input can feed several renders. The processor is not prepared here:
    // its state runs on from the previous call.
    Stereo renderThrough (BrivoxProcessor& processor, const Stereo& input, int blockSize)
    {
        Stereo output = input;
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (size_t start = 0; start < output.size(); start += (size_t) blockSize)
        {
            // The last block may be shorter: 66150 samples in blocks of 512 leave one of 102.
            const int length = (int) std::min ((size_t) blockSize, output.size() - start);
            // Takes the new length without giving up the memory. The old contents need not
            // survive, as both channels are overwritten next.
            block.setSize (2, length, false, false, true);
            block.copyFrom (0, 0, output.left.data() + start, length);
            block.copyFrom (1, 0, output.right.data() + start, length);
            processor.processBlock (block, midi);
            std::copy (block.getReadPointer (0), block.getReadPointer (0) + length, output.left.begin() + (long) start);
            std::copy (block.getReadPointer (1), block.getReadPointer (1) + length, output.right.begin() + (long) start);
        }

        return output;
    }

    /** Chords under a beat: enough movement for the modulated delays and the reverb to show any offset. */
    Stereo programme (double sampleRate, double seconds)
    {
        const auto length = samplesFor (seconds, sampleRate);
        auto signal = noise (length, 0.2f, 77u);
        const double twoPi = juce::MathConstants<double>::twoPi;

        for (size_t n = 0; n < length; ++n)
        {
            const double t = (double) n / sampleRate;
            // An envelope that restarts at 1 every half second and falls to about 0.05 after 0.1
            // s, which turns the steady noise into a beat.
            const double hit = std::exp (-std::fmod (t, 0.5) * 30.0);
            const double tones = 0.3 * std::sin (twoPi * 196.0 * t) + 0.2 * std::sin (twoPi * 293.7 * t);
            signal.left[n] = (float) (tones + signal.left[n] * hit);
            // Quieter tones and inverted noise make the right channel differ from the left, so
            // mixed-up channels would show.
            signal.right[n] = (float) (0.8 * tones - signal.right[n] * hit);
        }

        return signal;
    }

    constexpr EffectId frameworkEffects[] { EffectId::chorus, EffectId::flange, EffectId::phaser, EffectId::space };

    /** The first roll whose framework effects (CHORUS, FLANGE, PHASER, SPACE) are on exactly as asked. */
    int firstRollWith (std::initializer_list<EffectId> wanted, float wild, bool twin)
    {
        // Counts upwards, so the result is the lowest matching number.
        for (int rollNumber = 1; rollNumber <= 9999; ++rollNumber)
        {
            const auto roll = makeRoll (rollNumber, wild, twin);
            bool matches = true;

            // Both sides are yes or no, so an effect that was not asked for must be off. With just
            // CHORUS wanted, a roll that also has SPACE is passed over. Effects outside the list
            // are not looked at.
            for (auto id : frameworkEffects)
                matches = matches && roll.isOn (id) == (std::find (wanted.begin(), wanted.end(), id) != wanted.end());

            if (matches)
                return rollNumber;
        }

        // Records the failure but still returns a valid roll, so the list of cases can be built.
        ADD_FAILURE() << "no roll has that combination";
        return 7;
    }

    // The settings, rate and block size describe the render that is compared. The two "before"
    // fields shape just what the reused instance plays first.
    struct PreparationCase
    {
        const char* name;
        Settings settings;
        double rateBefore;   // the rate the instance played at before it was prepared again
        double rate;
        int blockSize;
        float wildBefore;    // WILD while the instance played before (the case's own WILD at the preparation)
    };

    std::vector<PreparationCase> preparationCases()
    {
        const int chorus = firstRollWith ({ EffectId::chorus }, 0.5f, true);
        const int flange = firstRollWith ({ EffectId::flange }, 0.5f, true);
        const int phaser = firstRollWith ({ EffectId::phaser }, 0.5f, true);
        const int space = firstRollWith ({ EffectId::space }, 0.5f, true);
        const int allFour = firstRollWith ({ EffectId::chorus, EffectId::flange, EffectId::phaser, EffectId::space }, 0.5f, true);
        // Searched with TWIN off because its case plays with TWIN off.
        const int dieOne = firstRollWith ({ EffectId::chorus, EffectId::space }, 0.5f, false);

        // The single-effect rows show which effect keeps old state. The others vary block size,
        // rate and WILD, where the two rate changes go up and down between 44.1 and 96 kHz.
        return {
            { "chorus alone", { chorus }, 44100.0, 44100.0, 512, 0.5f },
            { "flange alone", { flange }, 44100.0, 44100.0, 512, 0.5f },
            { "phaser alone", { phaser }, 44100.0, 44100.0, 512, 0.5f },
            { "space alone", { space }, 44100.0, 44100.0, 512, 0.5f },
            { "all four", { allFour }, 44100.0, 44100.0, 512, 0.5f },
            { "all four at 96 kHz", { allFour }, 96000.0, 96000.0, 512, 0.5f },
            { "all four, blocks of 37", { allFour }, 44100.0, 44100.0, 37, 0.5f },
            { "all four, blocks of 1", { allFour }, 96000.0, 96000.0, 1, 0.5f },
            { "all four, the rate changes", { allFour }, 44100.0, 96000.0, 512, 0.5f },
            { "all four, the rate changes down", { allFour }, 96000.0, 44100.0, 256, 0.5f },
            { "all four, WILD changed before the preparation", { allFour, 0.9f }, 44100.0, 44100.0, 512, 0.2f },
            { "die 1 only (TWIN off)", { dieOne, 0.5f, false }, 44100.0, 44100.0, 512, 0.5f },
            { "roll 9999 (TWIN on)", { 9999 }, 96000.0, 96000.0, 512, 0.5f },
            { "roll 7 (TWIN on)", { 7 }, 44100.0, 44100.0, 480, 0.5f },
        };
    }

    /** What the instance plays before the case: rolls that switch on many effects, with roll switches between. */
    void playOtherRolls (BrivoxProcessor& processor, double sampleRate, int blockSize, float wild)
    {
        // Prepared once, before the loop: the rolls then change on a running instance, and each
        // starts over what the one before left behind.
        prepare (processor, sampleRate, blockSize);
        const auto input = programme (sampleRate, 0.6);

        for (int rollNumber : { 2894, 100, 9574 })
        {
            apply (processor, { rollNumber, wild, true });
            renderThrough (processor, input, blockSize);
        }
    }

    // Gives the index of the first sample that differs in either channel, or the full length when
    // there is none. The comparison is exact, and a NaN counts as a difference. Both signals must
    // have the same length.
    size_t firstDifference (const Stereo& a, const Stereo& b)
    {
        for (size_t n = 0; n < a.size(); ++n)
            if (a.left[n] != b.left[n] || a.right[n] != b.right[n])
                return n;

        return a.size();
    }

    // Used in the failure message to tell a rounding difference from an audible one. It does not
    // decide the result.
    float largestDifference (const Stereo& a, const Stereo& b)
    {
        float largest = 0.0f;
        for (size_t n = 0; n < a.size(); ++n)
            largest = std::max ({ largest, std::abs (a.left[n] - b.left[n]), std::abs (a.right[n] - b.right[n]) });
        return largest;
    }
}

TEST (Preparation, APreparedInstanceSoundsAsAFreshOne)
{
    for (const auto& c : preparationCases())
    {
        SCOPED_TRACE (std::string (c.name) + ", roll " + std::to_string (c.settings.roll));
        const auto input = programme (c.rate, 1.5);

        BrivoxProcessor fresh;
        // Settings go in before the preparation, here and for the used instance, so both start on
        // the roll and not with a switch to it.
        apply (fresh, c.settings);
        prepare (fresh, c.rate, c.blockSize);
        const auto reference = renderThrough (fresh, input, c.blockSize);
        // Stops a broken reference from being compared at all.
        ASSERT_TRUE (allFinite (reference));
        // If the chain passed its input through unchanged, the comparisons below would hold
        // without proving anything.
        ASSERT_FALSE (reference == input);

        BrivoxProcessor used;
        // Leaves the instance with other rolls' delay and reverb contents, at the earlier rate and
        // WILD, for the next preparation to clear.
        playOtherRolls (used, c.rateBefore, c.blockSize, c.wildBefore);
        apply (used, c.settings);
        prepare (used, c.rate, c.blockSize);
        const auto afterOthers = renderThrough (used, input, c.blockSize);
        // An index equal to the length means no sample differs.
        EXPECT_EQ (firstDifference (afterOthers, reference), reference.size()) << "after other rolls " << largestDifference (afterOthers, reference);

        // The same render again on the same instance, prepared in between.
        prepare (used, c.rate, c.blockSize);
        // This time the leftovers come from the same roll at the same settings, so a preparation
        // that resets just when something changed would fail here.
        const auto again = renderThrough (used, input, c.blockSize);
        EXPECT_EQ (firstDifference (again, reference), reference.size()) << "the second render";
    }
}
