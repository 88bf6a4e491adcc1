#pragma once

#include "gui/EnvelopeRasteriser.h"
#include "gui/Palette.h"
#include "gui/ScopeView.h"

#include <utility>
#include <vector>

/** The scope's envelopes as earlier versions of the view drew them, each line stroked as a path with mitered
    joints and flat ends: the reference that the view's rasteriser is held against. */
namespace guitest
{
    /** The envelope's top and bottom paths over an area, one point per pixel column (at least 2 columns), from
        the view's columns of the samples. */
    inline std::pair<juce::Path, juce::Path> makeWavePaths (juce::Rectangle<float> area, const std::vector<float>& samples)
    {
        std::vector<float> tops, bottoms;
        brivox::ScopeView::waveColumns (area, samples, tops, bottoms);

        juce::Path upper, lower;
        upper.preallocateSpace (3 * (int) tops.size() + 3);
        lower.preallocateSpace (3 * (int) tops.size() + 3);
        upper.startNewSubPath (area.getX(), tops[0]);
        lower.startNewSubPath (area.getX(), bottoms[0]);

        for (size_t column = 1; column < tops.size(); ++column)
        {
            const auto x = area.getX() + (float) column;
            upper.lineTo (x, tops[column]);
            lower.lineTo (x, bottoms[column]);
        }

        return { upper, lower };
    }

    /** Strokes the view's envelopes over a wave area: the input's top and bottom, 1.2 thick, in one colour, then
        the output's, 1.6 thick, in the other. */
    inline void strokeEnvelopes (juce::Graphics& g, juce::Rectangle<float> area, const brivox::ScopeView& view,
                                 juce::Colour inputColour, juce::Colour outputColour)
    {
        struct Line
        {
            const std::vector<float>& samples;
            juce::Colour colour;
            float thickness;
        };

        const Line lines[] { { view.getDrySamples(), inputColour, 1.2f }, { view.getWetSamples(), outputColour, 1.6f } };

        for (const auto& line : lines)
        {
            const auto [upper, lower] = makeWavePaths (area, line.samples);
            const juce::PathStrokeType stroke { line.thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt };
            g.setColour (line.colour);
            g.strokePath (upper, stroke);
            g.strokePath (lower, stroke);
        }
    }

    /** The view painted as its paint does, with the envelopes stroked in the view's colours: the input's teal at
        alpha 0.9, the output's orange at 0.95. */
    inline void paintWithStrokedEnvelopes (brivox::ScopeView& view, juce::Graphics& g)
    {
        view.paintWith (g, [&view] (juce::Graphics& context, juce::Rectangle<float> waveArea)
        {
            strokeEnvelopes (context, waveArea, view, neon::Palette::teal.withAlpha ((juce::uint8) juce::roundToInt (0.9f * 255.0f)),
                             neon::Palette::orange.withAlpha ((juce::uint8) juce::roundToInt (0.95f * 255.0f)));
        });
    }

    /** Stands in for a scope view's painting wherever its parent paints it (in a snapshot of the editor), with the
        envelopes stroked. Handed to the view's setCachedComponentImage, which owns it from then on. */
    struct StrokedEnvelopesPainting final : juce::CachedComponentImage
    {
        explicit StrokedEnvelopesPainting (brivox::ScopeView& viewToPaint) : view (viewToPaint) {}

        void paint (juce::Graphics& g) override
        {
            // As the framework paints a child that has no cached image, the envelopes aside.
            const juce::Graphics::ScopedSaveState saved (g);
            paintWithStrokedEnvelopes (view, g);
        }

        bool invalidateAll() override { return true; }
        bool invalidate (const juce::Rectangle<int>&) override { return true; }
        void releaseResources() override {}

        brivox::ScopeView& view;
    };

    /** The envelopes alone, drawn by draw (juce::Graphics&, juce::Rectangle<float> waveArea) over a transparent
        image of the view's size at this scale: a pixel with any alpha is a line pixel. */
    template <typename Draw>
    inline juce::Image envelopesAlone (const brivox::ScopeView& view, float scale, Draw&& draw)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) view.getWidth() * scale),
                           juce::roundToInt ((float) view.getHeight() * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        draw (g, brivox::ScopeView::plotAreas ((float) view.getWidth(), (float) view.getHeight()).first);
        return image;
    }

    /** The envelopes alone, stroked. */
    inline juce::Image strokedEnvelopesAlone (const brivox::ScopeView& view, float scale)
    {
        return envelopesAlone (view, scale, [&view] (juce::Graphics& g, juce::Rectangle<float> waveArea)
        {
            strokeEnvelopes (g, waveArea, view, juce::Colours::white, juce::Colours::white);
        });
    }

    /** The envelopes alone as the view fills them now, one span per column. */
    inline juce::Image spannedEnvelopesAlone (const brivox::ScopeView& view, float scale)
    {
        return envelopesAlone (view, scale, [&view] (juce::Graphics& g, juce::Rectangle<float> waveArea)
        {
            std::vector<float> tops, bottoms;

            for (const auto& [samples, thickness] : { std::pair { &view.getDrySamples(), 1.2f }, std::pair { &view.getWetSamples(), 1.6f } })
            {
                brivox::ScopeView::waveColumns (waveArea, *samples, tops, bottoms);

                for (const auto* ys : { &tops, &bottoms })
                {
                    juce::RectangleList<float> spans;
                    brivox::EnvelopeRasteriser::addSpans (waveArea, *ys, thickness, spans);
                    g.setColour (juce::Colours::white);
                    g.fillRectList (spans);
                }
            }
        });
    }
}
