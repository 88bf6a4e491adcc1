#pragma once

#include <juce_graphics/juce_graphics.h>

namespace brivox
{
    /** A view whose painting splits into a still layer (what stays put from one timer tick to the next) and
        a moving layer drawn over it.

        The editor keeps the still layers of its views in its cached background. Before its children paint,
        it tells each view that its still layer is already underneath, and it takes that back once they have
        painted; the view then paints only its moving layer, from the state its still layer showed. A view
        painted any other way (on its own, in a snapshot of just the view) paints both layers, as usual.
        Message thread only. */
    class LayeredView
    {
    public:
        virtual ~LayeredView() = default;

        /** True if the still layer would now look different from the one paintStillLayer painted last. */
        virtual bool stillLayerChanged() const = 0;

        /** Paints the still layer as the view stands now, and remembers that state for the moving layer. */
        virtual void paintStillLayer (juce::Graphics&) = 0;

        void setStillLayerBelow (bool isBelow) noexcept { stillLayerBelow = isBelow; }
        bool isStillLayerBelow() const noexcept { return stillLayerBelow; }

    private:
        bool stillLayerBelow = false;
    };
}
