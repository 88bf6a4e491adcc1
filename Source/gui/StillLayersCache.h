#pragma once

#include "gui/LayeredView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace brivox
{
    /** An editor's cached picture of everything beneath its moving parts that stays put from one tick to the next:
        what the editor paints itself, the still layers of its views and the pictures of the controls it holds
        (buttons, knobs, links). It is rendered again only when one of them would look different, and then only in
        the part of a control that asked to be repainted if nothing else changed, so that a tick blits it once and
        paints just what moves on top. It is kept in pixels with alpha, as a window's image is, and opaque in every
        pixel; on a scaled display it has the display's pixels. Message thread only. */
    class StillLayersCache
    {
    public:
        /** Paints what the editor paints itself beneath its children (an opaque backdrop first), at this many
            image pixels per editor pixel. */
        using PaintOwnLayer = std::function<void (juce::Graphics&, float pixelScale)>;

        /** The area a child of the editor paints in, in the editor's coordinates. */
        using PaintedArea = std::function<juce::Rectangle<int> (const juce::Component& child)>;

        /** For an editor, the views whose still layers go into the cache (each a child of the editor), and how the
            editor paints itself and where its children paint. */
        StillLayersCache (juce::Component& editorToCache,
                          std::initializer_list<std::pair<juce::Component*, LayeredView*>> viewsToCache,
                          PaintOwnLayer editorsOwnLayer, PaintedArea editorsPaintedArea);

        /** Puts the pictures of these children of the editor into the cache. While the editor has drawn the cache
            under its children, such a control paints nothing, and painted any other way it paints as usual; a
            repaint it asks for renders its part of the cache again and goes on to the window as before. */
        void holdControls (std::initializer_list<juce::Component*> controls);

        /** Whether the held controls' pictures lie in the cache (until this is set) or the controls are painted
            over it as the framework paints them, to the same pixels. */
        void holdControlPictures (bool shouldHold) noexcept { controlsHeld = shouldHold; }

        /** Tells the cache that what the editor paints itself would now look different (a change of its size
            aside, which the cache sees): the next paint renders all of it again. */
        void ownLayerChanged() noexcept { ownLayerStale = true; }

        /** The editor's paint: renders again, at this display scale, whatever in the cache would now look
            different, draws the part of the cache that is being repainted, and tells the views and the held
            controls that it lies beneath them until childrenPainted. */
        void paint (juce::Graphics& g, float pixelScale);

        /** The editor's paintOverChildren: the cache lies beneath the views and controls no longer, and painted
            any other way they paint all of themselves. */
        void childrenPainted() noexcept;

        /** The cached picture, as the last paint left it. */
        const juce::Image& getImage() const noexcept { return image; }

        /** Renders all of the cache's picture afresh, at the display scale of the last paint and with the views and
            controls as they stand, into an image of the cache's size in any pixel format (the cache's own has the
            bits of one without alpha). */
        void renderInto (juce::Image& target);

    private:
        /** A view and whether the cache holds its still layer. */
        struct CachedView
        {
            juce::Component* component;
            LayeredView* layers;
            bool inCache = false;
        };

        /** Where a child was, and whether it showed, when the cache was rendered. */
        struct ChildPlace
        {
            const juce::Component* child = nullptr;
            juce::Rectangle<int> bounds;
            bool visible = false;

            bool operator== (const ChildPlace&) const noexcept;
        };

        /** What the cache was rendered from, apart from the views' own state, the controls' pictures and what
            the editor paints itself. */
        struct Key
        {
            int width = -1, height = -1;
            float pixelScale = 1.0f;
            std::vector<ChildPlace> children;   // in the order they paint
            bool withControls = true;           // controlsHeld

            bool operator== (const Key&) const noexcept;
        };

        /** Stands in for the painting of a held control: while the editor has drawn the cache under its children,
            the control paints nothing, and painted any other way it paints as usual. A repaint the control asks
            for marks its picture in the cache as stale, and goes on to the window as before. Owned by the control. */
        struct StillControl final : juce::CachedComponentImage
        {
            explicit StillControl (juce::Component& controlToStandFor) : control (controlToStandFor) {}

            void paint (juce::Graphics&) override;
            bool invalidateAll() override { changed = true; return true; }
            bool invalidate (const juce::Rectangle<int>&) override { changed = true; return true; }
            void releaseResources() override {}

            juce::Component& control;
            bool inCache = false;      // the cache holds the control's picture
            bool cacheBelow = false;   // the editor's children are being painted over the cache
            bool changed = false;      // asked to be repainted since its picture went into the cache
        };

        Key currentKey (float pixelScale) const;

        /** Whether key still describes the editor and its children at this display scale (it allocates nothing,
            where making the current key does). */
        bool keyHolds (float pixelScale) const noexcept;

        /** Renders the cache again if anything in it would now look different: all of it, or the held controls
            that asked to be repainted. */
        void update (float pixelScale);

        /** The part of the image in this band of it, made once for as long as the image lasts: a window that repaints
            the same rows frame after frame then draws them without making the part again. */
        const juce::Image& bandOfImage (juce::Rectangle<int> band);

        /** Renders the part of the cache under these controls again, the rest left as it is. */
        void renderControls (const juce::RectangleList<int>& changedControls, float pixelScale);

        /** Paints what the cache holds, as the key describes it; in a part of the image only (wholeImage false),
            the views and controls outside the part keep what the image holds of them. */
        void paintLayers (juce::Graphics& g, const Key& keyToPaint, bool wholeImage);

        juce::Component& editor;
        const PaintOwnLayer paintOwnLayer;
        const PaintedArea paintedArea;
        std::vector<CachedView> views;        // in the order they paint
        std::vector<StillControl*> controls;  // owned by their controls
        juce::Image image;
        static constexpr size_t mostBandsKept = 64;
        std::vector<std::pair<juce::Rectangle<int>, juce::Image>> bands;   // bandOfImage's parts of image
        Key key;
        bool controlsHeld = true;
        bool ownLayerStale = true;

        JUCE_DECLARE_NON_COPYABLE (StillLayersCache)
    };
}
