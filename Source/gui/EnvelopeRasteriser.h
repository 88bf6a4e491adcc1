#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace brivox
{
    /** Draws the scope's four envelope lines, each given as one point per pixel column, by filling them as spans
        (see addSpans) column by column into a layer with the display's pixels, all four lines of a column before
        the next, each laid over the ones before it as a stroke over the strokes before it; the layer is then
        drawn in one go. The layer is filled again only when the points, the area or the display scale change.
        Message thread only; drawing allocates nothing once the size and the lines have been seen. */
    class EnvelopeRasteriser
    {
    public:
        /** One signal's pair of lines: their colour (the alpha they are drawn with included) and thickness. */
        struct Line
        {
            juce::Colour colour;
            float thickness;
        };

        /** The points of the four lines, in the order they are laid: dry tops, dry bottoms, wet tops, wet bottoms. */
        using Columns = std::array<std::vector<float>, 4>;

        /** Draws the lines whose points lie at columns area.x, area.x + 1, ... (at least 2 columns): the first two
            as lines[0], the other two as lines[1]. */
        void draw (juce::Graphics& g, juce::Rectangle<float> area, const Columns& columns, const std::array<Line, 2>& lines);

        /** One envelope line, the points at columns area.x, area.x + 1, ..., as spans: for each step from one
            column to the next, a column-wide rectangle from the higher to the lower point (reaching past them
            as far as a square-cut stroke of this thickness does), and on a slope a thin rectangle on each side
            for what such a stroke spills into the neighbouring columns. Filled with coverage, the spans look
            like the stroked line at a small part of the cost. */
        static void addSpans (juce::Rectangle<float> area, const std::vector<float>& ys, float thickness,
                              juce::RectangleList<float>& spans);

        /** The layer the lines were last filled into (premultiplied, clear where no line reaches), and the
            points, area and display scale it was filled from. */
        const juce::Image& getLayer() const noexcept { return layer; }
        const Columns& getLayerColumns() const noexcept { return layerColumns; }
        juce::Rectangle<float> getLayerArea() const noexcept { return layerArea; }
        float getLayerScale() const noexcept { return layerScale; }

    private:
        /** A span of a line in the layer's pixels: its edges, the columns and rows it reaches, and which of the
            four lines it belongs to. */
        struct LayerSpan
        {
            float left, right, top, bottom;
            int firstX, endX, firstY, endY, line;
        };

        /** Sizes the layer and the scratch space for a layer of this many pixels. */
        void fitLayer (int width, int height);

        /** Fills the layer, whose top left corner lies at origin in the view's units, with the lines. */
        void fill (juce::Rectangle<float> area, const Columns& columns, const std::array<Line, 2>& lines,
                   juce::Point<float> origin, float scale);

        /** Each line's ink, and its spans in the layer's pixels, line after line, counted for each column they reach. */
        void placeSpans (juce::Rectangle<float> area, const Columns& columns, const std::array<Line, 2>& lines,
                         juce::Point<float> origin, float scale);

        /** For each column of pixels, the spans that reach it, in the order they were placed. */
        void listSpansByColumn();

        /** Lays the lines column by column into the layer's pixels. */
        void layColumns (juce::Image::BitmapData& pixels);

        /** Draws the layer over layerBounds (the wave area and a margin, in the view's units). */
        void drawLayer (juce::Graphics& g, juce::Rectangle<int> layerBounds, juce::Point<float> origin, float scale) const;

        // Scratch space, kept so that drawing allocates nothing once the size and the lines have been seen: the
        // spans of the four lines, listed for each column (where each column's list starts, and the next free
        // place in it while filling), one column's coverage by a line and its pixels as laid so far, and each
        // line's ink.
        juce::Image layer;
        std::vector<LayerSpan> layerSpans;
        std::vector<int> columnSpans, columnSpanStart, nextColumnSpan;
        std::vector<float> coverage;
        std::vector<juce::PixelARGB> columnPixels;
        std::array<std::array<juce::PixelARGB, 256>, 2> inkAtLevel;   // each signal's colour blended over nothing at each level
        std::array<juce::PixelARGB, 2> opaqueInks {};                 // each signal's colour at full alpha
        std::array<float, 4> lineAlphas {};                           // each line's alpha, 0 to 255

        // What the layer shows: the points, area and scale it was filled from, so that drawing the same ones again
        // only draws it.
        Columns layerColumns;
        juce::Rectangle<float> layerArea;
        float layerScale = 0.0f;
        bool layerFilled = false;
        juce::Range<int> layerInkRows;   // the rows of the layer that hold any ink
    };
}
