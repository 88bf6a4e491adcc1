#pragma once

#include "gui/ScopeView.h"

using namespace brivox;

/** Switches a scope view to the envelope rendering of earlier versions (stroked paths) and back, so that a
    test can draw both renderings of the same rings in the same build. */
struct brivox::ScopeView::TestAccess
{
    static void strokeEnvelopes (ScopeView& view, bool stroked)
    {
        view.strokedEnvelopes = stroked;
        ++view.tracesVersion;   // traces held in a still layer are drawn again the other way
    }

    /** The layer the envelopes were last rasterised into, and the columns, area and scale it shows. */
    static const juce::Image& waveLayer (const ScopeView& view) { return view.waveLayer; }
    static const std::array<std::vector<float>, 4>& layerColumns (const ScopeView& view) { return view.layerColumns; }
    static juce::Rectangle<float> layerWaveArea (const ScopeView& view) { return view.layerWaveArea; }
    static float layerScale (const ScopeView& view) { return view.layerScale; }
};

namespace guitest
{
    /** The envelopes alone, as earlier versions drew them (each line stroked with mitered joints and flat
        ends), over a transparent image of the view's size at this scale: a pixel with any alpha is a line pixel. */
    inline juce::Image strokedEnvelopesAlone (const brivox::ScopeView& view, float scale)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) view.getWidth() * scale),
                           juce::roundToInt ((float) view.getHeight() * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));

        const auto waveArea = brivox::ScopeView::plotAreas ((float) view.getWidth(), (float) view.getHeight()).first;
        const juce::PathStrokeType thin { 1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt };
        const juce::PathStrokeType thick { 1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt };

        for (const auto& [samples, stroke] : { std::pair { &view.getDrySamples(), thin }, std::pair { &view.getWetSamples(), thick } })
        {
            const auto [upper, lower] = brivox::ScopeView::makeWavePaths (waveArea, *samples);
            g.setColour (juce::Colours::white);
            g.strokePath (upper, stroke);
            g.strokePath (lower, stroke);
        }

        return image;
    }

    /** The envelopes alone as the view fills them now, one span per column, likewise. */
    inline juce::Image spannedEnvelopesAlone (const brivox::ScopeView& view, float scale)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) view.getWidth() * scale),
                           juce::roundToInt ((float) view.getHeight() * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));

        const auto waveArea = brivox::ScopeView::plotAreas ((float) view.getWidth(), (float) view.getHeight()).first;
        std::vector<float> tops, bottoms;

        for (const auto& [samples, thickness] : { std::pair { &view.getDrySamples(), 1.2f }, std::pair { &view.getWetSamples(), 1.6f } })
        {
            brivox::ScopeView::waveColumns (waveArea, *samples, tops, bottoms);

            for (const auto* ys : { &tops, &bottoms })
            {
                juce::RectangleList<float> spans;
                brivox::ScopeView::addWaveSpans (waveArea, *ys, thickness, spans);
                g.setColour (juce::Colours::white);
                g.fillRectList (spans);
            }
        }

        return image;
    }
}
