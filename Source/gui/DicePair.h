#pragma once

#include "gui/LayeredView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace brivox
{
    class BrivoxProcessor;

    /** Face of die 1 for a roll number: n mod 6 + 1. */
    int dieOneFace (int rollNumber) noexcept;

    /** Face of die 2 for a roll number: (n div 6) mod 6 + 1. */
    int dieTwoFace (int rollNumber) noexcept;

    /** The two dice of the current roll. A press throws them; the editor starts the 900 ms tumble and
        repaints the view on its timer (the view has no timer of its own). Message thread only.
        At rest the whole view is still; during a throw all of it moves.

        A die in the air reaches above the view's top, so the view paints unclipped: whoever repaints it
        repaints getPaintedArea() in the parent, which holds that strip too. */
    class DicePair : public juce::Component,
                     public juce::SettableTooltipClient,
                     public LayeredView
    {
    public:
        static constexpr double tumbleMs = 900.0;

        /** How far above the view's top a throw can draw, in pixels: a lift of up to 14 plus the corner of a
            turned die, about 21 at the most, and a pixel of edge. */
        static constexpr int overhang = 24;

        /** Pip centres as fractions of the die's size; face v uses the first v entries of row v - 1. */
        static constexpr std::array<std::array<float, 6>, 6> pipX { { { 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
                                                                      { 0.28f, 0.72f, 0.0f, 0.0f, 0.0f, 0.0f },
                                                                      { 0.28f, 0.5f, 0.72f, 0.0f, 0.0f, 0.0f },
                                                                      { 0.28f, 0.72f, 0.28f, 0.72f, 0.0f, 0.0f },
                                                                      { 0.28f, 0.72f, 0.5f, 0.28f, 0.72f, 0.0f },
                                                                      { 0.28f, 0.72f, 0.28f, 0.72f, 0.28f, 0.72f } } };
        static constexpr std::array<std::array<float, 6>, 6> pipY { { { 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
                                                                      { 0.28f, 0.72f, 0.0f, 0.0f, 0.0f, 0.0f },
                                                                      { 0.72f, 0.5f, 0.28f, 0.0f, 0.0f, 0.0f },
                                                                      { 0.28f, 0.28f, 0.72f, 0.72f, 0.0f, 0.0f },
                                                                      { 0.28f, 0.28f, 0.5f, 0.72f, 0.72f, 0.0f },
                                                                      { 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f } } };

        static const juce::Colour dieOnePipColour;    // orange with each channel x 0.8: 0xffc1822e
        static const juce::Colour dieTwoPipColour;    // blue
        static const juce::Colour switchedOffPipColour;

        /** Where one die is drawn at a moment of a throw. */
        struct Motion
        {
            int face = 1;
            float lift = 0.0f;     // pixels up
            float angle = 0.0f;    // radians, clockwise
        };

        /** The face, lift and angle of die 0 or 1 at elapsedMs into a throw; from 900 ms on, the resting face. */
        static Motion motionAt (int die, double elapsedMs, int restingFace) noexcept;

        /** Draws one die in the square (x, y, d, d), turned by angle about its centre. */
        static void drawDie (juce::Graphics& g, juce::Rectangle<float> square, int face, float angle,
                             juce::Colour pipColour, bool switchedOn);

        /** Where the view reads the time, in milliseconds as Time::getMillisecondCounterHiRes counts them. */
        using Clock = std::function<double()>;

        /** A view that times its throws with this clock: the system's, or one that a picture of any moment of a
            throw can be held at. */
        explicit DicePair (BrivoxProcessor& processorToShow, Clock clockToRead = juce::Time::getMillisecondCounterHiRes);
        ~DicePair() override;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        bool stillLayerChanged() const override;
        void paintStillLayer (juce::Graphics&) override;

        /** Starts a throw now. */
        void startRoll();

        /** The part of the parent this view paints into: its bounds and the strip of overhang above them. */
        juce::Rectangle<int> getPaintedArea() const;

        /** Repaints all of getPaintedArea() (the view alone when it has no parent). */
        void repaintPaintedArea();

        /** True while a throw is showing: less than 900 ms since it started. */
        bool isThrowing() const noexcept;

        /** When the last throw started, on the view's clock; -10000 before the first. */
        double getRollStartMs() const noexcept { return rollStartMs; }

        /** Called on every mouse press, whatever the button. */
        std::function<void()> onRoll;

    private:
        double nowMs() const { return clock(); }

        /** What the view shows: at rest, the faces and TWIN; during a throw, nothing still. */
        struct StillState
        {
            bool resting = true;
            int rollNumber = 0;
            bool twin = false;
            int width = 0, height = 0;

            bool operator== (const StillState& other) const noexcept
            {
                return resting == other.resting && rollNumber == other.rollNumber && twin == other.twin
                    && width == other.width && height == other.height;
            }
        };

        StillState currentState() const;
        void paintDice (juce::Graphics&, int rollNumber, bool twin, double elapsedMs) const;

        BrivoxProcessor& processor;
        Clock clock;
        double rollStartMs = -10000.0;
        StillState stillState;
        bool hasStillState = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DicePair)
    };
}
