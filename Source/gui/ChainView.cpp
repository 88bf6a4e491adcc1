/*
 * Lays out and paints a grid of effect cards with level bars. paintCards draws what follows from
 * the roll and the view's size; paintLevels adds the coloured bars on top, which follow the
 * processor's activity values. With a still layer below, paint draws the bars alone, from the
 * CardState that paintStillLayer kept, so bars and cards agree on size and on which effects are
 * on. Otherwise it reads a fresh state and draws both.
 */
#include "gui/ChainView.h"

#include "chain/EffectChain.h"
#include "plugin/BrivoxProcessor.h"
#include "roll/ChainDescription.h"
#include "gui/Drawing.h"
#include "gui/Fonts.h"
#include "gui/Palette.h"

#include <cmath>
#include <cstring>

namespace brivox
{
    ChainView::ChainView (BrivoxProcessor& processorToShow)
        : processor (processorToShow)
    {
    }

    ChainView::~ChainView() = default;

    // Walks the processing order and hands the next number only to an effect that is on, so gaps
    // close up: if just the third and fifth in that order are on, they get 1 and 2. The array
    // starts zeroed, which leaves 0 for the others.
    std::array<int, numEffects> ChainView::chainNumbers (const Roll& roll) noexcept
    {
        std::array<int, numEffects> numbers {};
        int next = 1;

        for (auto id : EffectChain::processingOrder)
            if (roll.isOn (id))
                numbers[(size_t) toIndex (id)] = next++;

        return numbers;
    }

    float ChainView::barFraction (float activity, bool on) noexcept
    {
        if (! on)
            return 0.0f;

        // The logarithm is taken only of a positive activity; -60 stands in for zero and below. An
        // activity of 0.1 is -20 dB and fills (-20 + 50) / 50 = 0.6 of the bar, while 0.001 is -60
        // dB, gives -0.2 and is clamped to 0.
        const float level = activity > 0.0f ? juce::jmax (-60.0f, 20.0f * std::log10 (activity)) : -60.0f;
        return juce::jlimit (0.0f, 1.0f, (level + 50.0f) / 50.0f);
    }

    juce::Rectangle<int> ChainView::cardBounds (int effectIndex, int viewWidth, int viewHeight) noexcept
    {
        // Six columns have five gaps of 8 pixels, hence the 40. A view of 640 by 208 gives cards
        // of 100 by 100, and effect 7 lands in column 1, row 1, at (108, 108). A very small view
        // gives negative sizes, so the painting code clamps the widths and heights it derives from
        // a card.
        const int cardWidth = (viewWidth - 40) / 6;
        const int cardHeight = (viewHeight - 8) / 2;
        const int column = effectIndex % 6;
        const int row = effectIndex / 6;
        return { column * (cardWidth + 8), row * (cardHeight + 8), cardWidth, cardHeight };
    }

    // paintCards works out the dark well with the same insets on its own, so both places must
    // change together or the colour slides off the well.
    juce::Rectangle<float> ChainView::levelBarBounds (int effectIndex, int viewWidth, int viewHeight) noexcept
    {
        const auto card = cardBounds (effectIndex, viewWidth, viewHeight);
        return { (float) card.getX() + 10.0f, (float) card.getBottom() - 9.0f, (float) juce::jmax (card.getWidth() - 20, 0), 3.5f };
    }

    ChainView::CardState ChainView::currentState() const
    {
        CardState state;
        state.rollNumber = processor.getRollNumber();
        state.wild = processor.getWild();
        state.twin = processor.isTwinOn();
        state.width = getWidth();
        state.height = getHeight();
        state.roll = makeRoll (state.rollNumber, state.wild, state.twin);
        return state;
    }

    // With the bytes compared, a NaN equals the same NaN and cannot make the view look changed on
    // every check, while 0.0 and -0.0 count as different.
    bool ChainView::CardState::showsTheSameAs (const CardState& other) const noexcept
    {
        // The roll follows from the three parameter values; WILD is compared as it is, bit for bit.
        return rollNumber == other.rollNumber && std::memcmp (&wild, &other.wild, sizeof (float)) == 0
            && twin == other.twin && width == other.width && height == other.height;
    }

    // Gives true until paintStillLayer has run once, since until then stillState holds only
    // defaults.
    bool ChainView::stillLayerChanged() const
    {
        return ! hasStillState || ! currentState().showsTheSameAs (stillState);
    }

    void ChainView::paintStillLayer (juce::Graphics& g)
    {
        stillState = currentState();
        hasStillState = true;
        paintCards (g, stillState);
    }

    void ChainView::paint (juce::Graphics& g)
    {
        if (isStillLayerBelow() && hasStillState)
        {
            // A roll that changed after the still layer was drawn is not picked up here, so no bar
            // lights up on a card that still looks switched off.
            paintLevels (g, stillState);
            return;
        }

        const auto state = currentState();
        paintCards (g, state);
        paintLevels (g, state);
    }

    void ChainView::paintCards (juce::Graphics& g, const CardState& state) const
    {
        const bool twin = state.twin;
        const auto& roll = state.roll;
        const auto numbers = chainNumbers (roll);

        const auto nameFont = neon::makeFont (12.5f, "Demi Bold").withExtraKerningFactor (0.1f);
        const auto numberFont = neon::makeFont (11.0f, "Demi Bold");
        const auto descriptionFont = neon::makeFont (11.0f, "Medium");

        for (int e = 0; e < numEffects; ++e)
        {
            const auto card = cardBounds (e, state.width, state.height);
            const auto x = (float) card.getX();
            const auto y = (float) card.getY();
            const int cw = card.getWidth();
            const int ch = card.getHeight();
            const bool on = roll.enabled[(size_t) e];
            const bool dieTwoOff = e >= 6 && ! twin;
            const auto colour = neon::effectColours[(size_t) e];

            neon::drawPanel (g, card.toFloat(), {}, 8.0f, on ? 0.95f : (dieTwoOff ? 0.3f : 0.5f));

            if (on)
            {
                g.setColour (colour.withAlpha ((juce::uint8) 0x8c));
                g.drawRoundedRectangle (x + 0.5f, y + 0.5f, (float) juce::jmax (cw - 1, 0), (float) juce::jmax (ch - 1, 0), 8.0f, 1.4f);
            }

            g.setColour (on ? colour : neon::Palette::outline);
            g.fillEllipse (x + 10.0f, y + 10.0f, 9.0f, 9.0f);

            g.setFont (nameFont);
            g.setColour (on ? neon::Palette::text : neon::Palette::textMuted);
            // The name's box ends at 26 + (cw - 56) = cw - 30, just where the number's box begins.
            g.drawText (effectName (static_cast<EffectId> (e)),
                        juce::Rectangle<int> (card.getX() + 26, card.getY() + 6, juce::jmax (cw - 56, 0), 18),
                        juce::Justification::left, true);

            if (on)
            {
                g.setFont (numberFont);
                g.setColour (colour);
                g.drawText (juce::String (numbers[(size_t) e]),
                            juce::Rectangle<int> (card.getX() + cw - 30, card.getY() + 6, 22, 18),
                            juce::Justification::right, true);
            }

            g.setFont (descriptionFont);
            g.setColour (on ? neon::Palette::text.withAlpha ((juce::uint8) 0xe6)
                            : neon::Palette::textMuted.withAlpha ((juce::uint8) (dieTwoOff ? 0x59 : 0xa6)));
            g.drawFittedText (dieTwoOff ? juce::String ("die 2 is off") : describeEffect (roll, e),
                              juce::Rectangle<int> (card.getX() + 10, card.getY() + 26, juce::jmax (cw - 20, 0), juce::jmax (ch - 36, 0)),
                              juce::Justification::topLeft, 2);

            const auto barWidth = (float) juce::jmax (cw - 20, 0);
            const auto barY = y + (float) ch - 9.0f;

            g.setColour (neon::Palette::well);
            g.fillRoundedRectangle (x + 10.0f, barY, barWidth, 3.5f, 1.7f);
        }
    }

    void ChainView::paintLevels (juce::Graphics& g, const CardState& state) const
    {
        // The cards do not overlap, so the bars drawn after all the cards look as they would drawn card by card.
        const auto& activity = processor.getEffectActivity();

        for (int e = 0; e < numEffects; ++e)
        {
            const bool on = state.roll.enabled[(size_t) e];
            // A relaxed load is enough, because each level is used on its own and no other data is
            // read on the strength of it.
            const auto fraction = barFraction (activity[(size_t) e].load (std::memory_order_relaxed), on);
            const auto bar = levelBarBounds (e, state.width, state.height);

            // Clipped to the bar first (its ink lies inside, so nothing of it is cut): a window repaints only the
            // bars that moved, and a bar drawn within the bounds of all of them costs as much as their area.
            const auto around = bar.getSmallestIntegerContainer().expanded (1);

            if (! g.clipRegionIntersects (around))
                continue;

            // Puts the clip back at the end of each pass; otherwise the next bar would be cut to
            // this one's area and vanish.
            const juce::Graphics::ScopedSaveState saved (g);

            if (g.reduceClipRegion (around))
            {
                // What fillRoundedRectangle fills, in a path that keeps its storage from one frame to the next.
                g.setColour (neon::effectColours[(size_t) e]);
                barPath.clear();
                barPath.addRoundedRectangle (juce::Rectangle<float> (bar.getX(), bar.getY(), juce::jmax (fraction * bar.getWidth(), 0.0f), bar.getHeight()), 1.7f);
                g.getInternalContext().fillPath (barPath, {});
            }
        }
    }
}
