#pragma once

#include "roll/Roll.h"
#include "gui/LayeredView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace brivox
{
    class BrivoxProcessor;

    /** The twelve effect cards in two rows of six (die 1 on top), each with its place in the processing
        order, a phrase and a level bar. Everything is worked out anew from the processor in paint.
        The still layer is everything but the coloured part of the level bars. */
    class ChainView : public juce::Component,
                      public LayeredView
    {
    public:
        explicit ChainView (BrivoxProcessor& processorToShow);
        ~ChainView() override;

        void paint (juce::Graphics&) override;

        bool stillLayerChanged() const override;
        void paintStillLayer (juce::Graphics&) override;

        /** Place of each effect in the processing order, counting only switched-on effects from 1;
            0 for a switched-off effect. Indexed by EffectId. */
        static std::array<int, numEffects> chainNumbers (const Roll& roll) noexcept;

        /** How much of a card's level bar an activity value fills: -50 dB to 0 dB maps to 0 to 1. */
        static float barFraction (float activity, bool on) noexcept;

        /** The card of an effect in a view of this size. */
        static juce::Rectangle<int> cardBounds (int effectIndex, int viewWidth, int viewHeight) noexcept;

        /** The level bar of a card (its dark well; the coloured part starts at its left end). */
        static juce::Rectangle<float> levelBarBounds (int effectIndex, int viewWidth, int viewHeight) noexcept;

    private:
        /** What the cards show: the roll as the processor's parameters give it, and the view's size. */
        struct CardState
        {
            int rollNumber = 0;
            float wild = 0.0f;
            bool twin = false;
            int width = 0, height = 0;
            Roll roll;

            bool showsTheSameAs (const CardState& other) const noexcept;
        };

        CardState currentState() const;
        void paintCards (juce::Graphics&, const CardState&) const;
        void paintLevels (juce::Graphics&, const CardState&) const;

        BrivoxProcessor& processor;
        CardState stillState;
        bool hasStillState = false;
        mutable juce::Path barPath;   // a level bar's outline, kept so that painting the bars allocates no path

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChainView)
    };
}
