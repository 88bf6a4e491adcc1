/*
 * Turns a roll number into two dice faces and draws the dice, at rest or tumbling. startRoll only
 * notes the time; each later frame works out face, lift and angle from the time passed since then,
 * so no animation state builds up between frames. At rest paintStillLayer draws the whole view and
 * paint adds nothing to it. A still layer taken during a throw is empty, and paint then draws the
 * dice live.
 */
#include "gui/DicePair.h"

#include "plugin/BrivoxProcessor.h"
#include "gui/Fonts.h"
#include "gui/Palette.h"

#include <cmath>
#include <utility>

namespace brivox
{
    namespace
    {
        const juce::Colour bodyOnTop { 0xfff7f8fa };
        const juce::Colour bodyOnBottom { 0xffc9d0da };
        const juce::Colour bodyOffTop { 0xff5b6677 };
        const juce::Colour bodyOffBottom { 0xff3c4553 };
        const juce::Colour shadowColour { 0x59000000 };
        const juce::Colour rimColour { 0x8cffffff };
        const juce::Colour pipHighlight { 0x59ffffff };

        // The % operator gives a negative remainder for a negative n, so 6 is added and the
        // remainder taken again: -1 becomes 5. The result is always 0 to 5.
        int positiveMod6 (int n) noexcept
        {
            return ((n % 6) + 6) % 6;
        }
    }

    const juce::Colour DicePair::dieOnePipColour { 0xffc1822e };
    const juce::Colour DicePair::dieTwoPipColour { 0xff4c8ad6 };
    const juce::Colour DicePair::switchedOffPipColour { 0xff222a35 };

    int dieOneFace (int rollNumber) noexcept
    {
        return positiveMod6 (rollNumber) + 1;
    }

    // For numbers from 0 up, the faces are the last two base-6 digits, each plus 1: 20 is 3 * 6 +
    // 2, so die 1 shows 3 and die 2 shows 4.
    int dieTwoFace (int rollNumber) noexcept
    {
        return positiveMod6 (rollNumber / 6) + 1;
    }

    DicePair::Motion DicePair::motionAt (int die, double elapsedMs, int restingFace) noexcept
    {
        Motion motion;
        motion.face = restingFace;

        if (elapsedMs < 0.0 || elapsedMs >= tumbleMs)
            return motion;

        // At 450 ms progress is 0.5 and decay 0.25. Die 0 then shows face 1 (450 / 75 = 6, which
        // wraps to 0), lifted about 2.5 pixels and turned about 0.75 radians. The squared decay
        // takes lift and angle to nothing by 900 ms, so the die lands without a jump in position.
        const double progress = elapsedMs / tumbleMs;
        const double decay = (1.0 - progress) * (1.0 - progress);
        const double spin = die == 0 ? 3.2 : -2.6;

        // Each die flickers to the next face every 75 ms, the second 37 ms out of step with the first.
        motion.face = positiveMod6 ((int) ((37.0 * die + elapsedMs) / 75.0)) + 1;
        motion.lift = (float) (std::abs (std::sin (1.7 * die + 11.0 * progress)) * 14.0 * decay);
        motion.angle = (float) (std::sin (15.0 * progress + die) * spin * decay);
        return motion;
    }

    void DicePair::drawDie (juce::Graphics& g, juce::Rectangle<float> square, int face, float angle,
                            juce::Colour pipColour, bool switchedOn)
    {
        const juce::Graphics::ScopedSaveState saved (g);
        // Set before anything is drawn, so shadow, body and pips turn together; the saved state
        // undoes it before the next die.
        g.addTransform (juce::AffineTransform::rotation (angle, square.getCentreX(), square.getCentreY()));

        const auto x = square.getX();
        const auto y = square.getY();
        const auto d = square.getWidth();
        const auto corner = d * 0.2f;

        g.setColour (shadowColour);
        g.fillRoundedRectangle (x + 2.5f, y + 4.0f, d, d, corner);

        g.setGradientFill (juce::ColourGradient (switchedOn ? bodyOnTop : bodyOffTop, x, y,
                                                 switchedOn ? bodyOnBottom : bodyOffBottom, x + d, y + d, false));
        g.fillRoundedRectangle (square, corner);

        g.setColour (rimColour);
        g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (d - 1.0f, 0.0f), juce::jmax (d - 1.0f, 0.0f), corner, 1.2f);

        // Clamped because it picks the table row: face 5 reads the first five entries of row 4,
        // and a face outside 1 to 6 would index outside the tables.
        const int value = juce::jlimit (1, 6, face);
        const auto pipSize = d * 0.17f;

        for (int pip = 0; pip < value; ++pip)
        {
            const auto px = x + d * pipX[(size_t) value - 1][(size_t) pip];
            const auto py = y + d * pipY[(size_t) value - 1][(size_t) pip];

            g.setColour (switchedOn ? pipColour : switchedOffPipColour);
            g.fillEllipse (px - pipSize / 2.0f, py - pipSize / 2.0f, pipSize, pipSize);

            g.setColour (pipHighlight);
            g.fillEllipse (px - 0.28f * pipSize, py - 0.36f * pipSize, 0.3f * pipSize, 0.22f * pipSize);
        }
    }

    DicePair::DicePair (BrivoxProcessor& processorToShow, Clock clockToRead)
        : processor (processorToShow),
          clock (std::move (clockToRead))
    {
        // A lifted, turned die reaches above the view; cut off at the top it would look flattened.
        setPaintingIsUnclipped (true);
    }

    DicePair::~DicePair() = default;

    // A press does not start the tumble itself; whoever sets onRoll has to see that startRoll is
    // called.
    void DicePair::mouseDown (const juce::MouseEvent&)
    {
        if (onRoll)
            onRoll();
    }

    void DicePair::startRoll()
    {
        rollStartMs = nowMs();
    }

    // A reading earlier than the start counts as rest. With a clock that counts from 0 up, so does
    // the initial start of -10000, and a new view shows its dice lying still.
    bool DicePair::isThrowing() const noexcept
    {
        const double elapsed = nowMs() - rollStartMs;
        return elapsed >= 0.0 && elapsed < tumbleMs;   // as motionAt decides it
    }

    juce::Rectangle<int> DicePair::getPaintedArea() const
    {
        // Moves the top and leaves the bottom where it is: a view at y 100 and 80 high gives an
        // area from y 76, 104 high, in the parent's coordinates.
        return getBounds().withTop (getY() - overhang);
    }

    void DicePair::repaintPaintedArea()
    {
        if (auto* parent = getParentComponent())
            parent->repaint (getPaintedArea());
        else
            repaint();
    }

    DicePair::StillState DicePair::currentState() const
    {
        StillState state;
        state.resting = ! isThrowing();
        state.width = getWidth();
        state.height = getHeight();

        // During a throw the roll and TWIN keep their defaults, so a change to either leaves the
        // state equal and the empty still layer is not drawn again.
        if (state.resting)
        {
            state.rollNumber = processor.getRollNumber();
            state.twin = processor.isTwinOn();
        }

        return state;
    }

    bool DicePair::stillLayerChanged() const
    {
        return ! hasStillState || ! (currentState() == stillState);
    }

    void DicePair::paintStillLayer (juce::Graphics& g)
    {
        stillState = currentState();
        hasStillState = true;

        // At rest every motion is the resting one, whatever the time: the view is drawn as paint would.
        if (stillState.resting)
            paintDice (g, stillState.rollNumber, stillState.twin, tumbleMs);
    }

    void DicePair::paint (juce::Graphics& g)
    {
        // The kept state decides here, not the clock. If a throw has just ended while the layer is
        // still empty, the dice are drawn live at their resting place instead of missing for a
        // frame.
        if (isStillLayerBelow() && hasStillState)
        {
            // At rest all of it is underneath; during a throw nothing is, and the dice are drawn live.
            if (! stillState.resting)
                paintDice (g, processor.getRollNumber(), processor.isTwinOn(), nowMs() - rollStartMs);

            return;
        }

        paintDice (g, processor.getRollNumber(), processor.isTwinOn(), nowMs() - rollStartMs);
    }

    void DicePair::paintDice (juce::Graphics& g, int rollNumber, bool twin, double elapsed) const
    {
        const auto w = (float) getWidth();
        const auto h = (float) getHeight();
        // The dice stand 22 pixels apart. A view of 240 by 130 gives size 100, centres at x 59 and
        // 181, and bodies from y 7 to 107, clear of the label strip that starts at y 116.
        const auto size = juce::jmin ((w - 40.0f) * 0.5f, h - 30.0f);
        const auto half = size * 0.5f;
        const auto centreY = h * 0.5f - 8.0f;
        const auto middleX = w * 0.5f;

        if (size > 0.0f)
        {
            for (int die = 0; die < 2; ++die)
            {
                const int restingFace = die == 0 ? dieOneFace (rollNumber) : dieTwoFace (rollNumber);
                const bool switchedOn = die == 0 || twin;   // die 2 keeps showing its face while TWIN is off
                const auto motion = motionAt (die, elapsed, restingFace);
                const auto centreX = die == 0 ? middleX - (half + 11.0f) : middleX + (half + 11.0f);

                drawDie (g, { centreX - half, centreY - motion.lift - half, size, size }, motion.face, motion.angle,
                         die == 0 ? dieOnePipColour : dieTwoPipColour, switchedOn);
            }
        }

        const int width = getWidth();
        const int stripHeight = juce::jmin (getHeight(), 14);
        const int stripY = getHeight() - stripHeight;

        g.setFont (neon::makeFont (10.0f, "Demi Bold").withExtraKerningFactor (0.14f));
        g.setColour (neon::Palette::textMuted);
        g.drawText ("DIE 1", juce::Rectangle<int> (0, stripY, width / 2, stripHeight), juce::Justification::centred, true);
        g.drawText (twin ? "DIE 2" : "DIE 2 OFF", juce::Rectangle<int> (width - width / 2, stripY, width / 2, stripHeight),
                    juce::Justification::centred, true);
    }
}
