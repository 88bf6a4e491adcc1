#include "gui/StillLayersCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace brivox
{
    StillLayersCache::StillLayersCache (juce::Component& editorToCache,
                                        std::initializer_list<std::pair<juce::Component*, LayeredView*>> viewsToCache,
                                        PaintOwnLayer editorsOwnLayer, PaintedArea editorsPaintedArea)
        : editor (editorToCache),
          paintOwnLayer (std::move (editorsOwnLayer)),
          paintedArea (std::move (editorsPaintedArea))
    {
        for (const auto& [component, layers] : viewsToCache)
            views.push_back ({ component, layers });

        bands.reserve (mostBandsKept);
    }

    void StillLayersCache::holdControls (std::initializer_list<juce::Component*> controlsToHold)
    {
        // Their pictures change only when they ask to be repainted (a click, the pointer over them, a new value),
        // not from one tick to the next: held in the cache, a tick does not paint them again.
        for (auto* control : controlsToHold)
        {
            auto* still = new StillControl (*control);
            control->setCachedComponentImage (still);
            controls.push_back (still);
        }
    }

    void StillLayersCache::StillControl::paint (juce::Graphics& g)
    {
        // What the framework paints for a child without a cached image.
        if (! (inCache && cacheBelow))
            control.paintEntireComponent (g, false);
    }

    bool StillLayersCache::ChildPlace::operator== (const ChildPlace& other) const noexcept
    {
        return child == other.child && bounds == other.bounds && visible == other.visible;
    }

    bool StillLayersCache::Key::operator== (const Key& other) const noexcept
    {
        return width == other.width && height == other.height && juce::exactlyEqual (pixelScale, other.pixelScale)
            && children == other.children && withControls == other.withControls;
    }

    StillLayersCache::Key StillLayersCache::currentKey (float pixelScale) const
    {
        Key current;
        current.width = juce::jmax (editor.getWidth(), 1);
        current.height = juce::jmax (editor.getHeight(), 1);
        current.pixelScale = pixelScale;
        current.withControls = controlsHeld;
        current.children.reserve ((size_t) editor.getNumChildComponents());

        // Every child, in painting order: which controls may lie in the cache depends on what paints below them.
        for (auto* child : editor.getChildren())
            current.children.push_back ({ child, child->getBounds(), child->isVisible() });

        return current;
    }

    bool StillLayersCache::keyHolds (float pixelScale) const noexcept
    {
        // The same test as comparing currentKey with key.
        if (key.width != juce::jmax (editor.getWidth(), 1) || key.height != juce::jmax (editor.getHeight(), 1)
            || ! juce::exactlyEqual (key.pixelScale, pixelScale) || key.withControls != controlsHeld
            || key.children.size() != (size_t) editor.getNumChildComponents())
            return false;

        size_t index = 0;

        for (auto* child : editor.getChildren())
            if (! (key.children[index++] == ChildPlace { child, child->getBounds(), child->isVisible() }))
                return false;

        return true;
    }

    void StillLayersCache::paint (juce::Graphics& g, float pixelScale)
    {
        update (pixelScale);

        if (image.isNull() || g.isClipEmpty())
            return;

        // Only the part that is being repainted, in the image's pixels: the renderer clips the whole image
        // against the list of areas a window repaints, and that costs in proportion to the image.
        const auto scale = key.pixelScale;
        const auto repainted = (g.getClipBounds().toFloat() * scale).getSmallestIntegerContainer()
                                   .getIntersection (image.getBounds());

        // In bands of rows: the renderer clips each image it draws against every area of the clip, so one
        // drawing over the bounds of scattered areas (the level bars, the scope's plots) costs more than a few
        // each over the areas in its rows. Bands that no area reaches are left out.
        constexpr int bandRows = 64;

        for (int top = repainted.getY(); top < repainted.getBottom(); top += bandRows)
        {
            const auto band = repainted.withTop (top).withHeight (juce::jmin (bandRows, repainted.getBottom() - top));

            if (! g.clipRegionIntersects ((band.toFloat() / scale).getSmallestIntegerContainer()))
                continue;

            const auto& part = bandOfImage (band);

            if (juce::exactlyEqual (scale, 1.0f))
                g.drawImageAt (part, band.getX(), band.getY());
            else
                g.drawImageTransformed (part, juce::AffineTransform::translation ((float) band.getX(), (float) band.getY())
                                                  .scaled (1.0f / scale));
        }

        // Until the children have painted: each view adds only its moving layer.
        for (auto& view : views)
            view.layers->setStillLayerBelow (view.inCache);

        for (auto* still : controls)
            still->cacheBelow = true;
    }

    const juce::Image& StillLayersCache::bandOfImage (juce::Rectangle<int> band)
    {
        for (const auto& [area, part] : bands)
            if (area == band)
                return part;

        // The rows a window repaints follow what moves: a few sets of bands at most, unless the window is resized.
        if (bands.size() >= mostBandsKept)
            bands.clear();

        bands.emplace_back (band, image.getClippedImage (band));
        return bands.back().second;
    }

    void StillLayersCache::childrenPainted() noexcept
    {
        for (auto& view : views)
            view.layers->setStillLayerBelow (false);

        for (auto* still : controls)
            still->cacheBelow = false;
    }

    void StillLayersCache::update (float pixelScale)
    {
        bool changed = image.isNull() || ownLayerStale || ! keyHolds (pixelScale);

        for (size_t i = 0; i < views.size() && ! changed; ++i)
            changed = views[i].inCache && views[i].layers->stillLayerChanged();

        if (changed)
        {
            const auto current = currentKey (pixelScale);

            // Opaque, like the backdrop under everything, but kept in pixels with alpha as a window's image is: the
            // renderer then stores it into the window four pixels at a time instead of converting each pixel. On a
            // scaled display it has the display's pixels, so that it is drawn one to one and stays as sharp as
            // painting straight into the window.
            const int imageWidth = juce::jmax (1, (int) std::ceil ((float) current.width * pixelScale));
            const int imageHeight = juce::jmax (1, (int) std::ceil ((float) current.height * pixelScale));

            if (image.isNull() || image.getWidth() != imageWidth || image.getHeight() != imageHeight)
            {
                bands.clear();   // parts of the image before
                image = juce::Image (juce::Image::ARGB, imageWidth, imageHeight, false);
            }

            key = current;
            renderInto (image);
            ownLayerStale = false;
            return;
        }

        // Otherwise only the controls that asked to be repainted are rendered again, with what lies beneath them.
        juce::RectangleList<int> changedControls;

        for (const auto* still : controls)
            if (still->inCache && still->changed)
                changedControls.add (still->control.getBounds());

        if (! changedControls.isEmpty())
            renderControls (changedControls, pixelScale);
    }

    void StillLayersCache::renderInto (juce::Image& target)
    {
        // Rendered afresh from opaque black, as an image without alpha starts: what an edge pixel the backdrop only
        // partly covers blends over is black, not the last picture, and every pixel stays opaque, so the picture
        // has the same bits with alpha or without.
        target.clear (target.getBounds(), juce::Colours::black);
        juce::Graphics g (target);

        if (! juce::exactlyEqual (key.pixelScale, 1.0f))
            g.addTransform (juce::AffineTransform::scale (key.pixelScale));

        paintLayers (g, key, true);
    }

    void StillLayersCache::renderControls (const juce::RectangleList<int>& changedControls, float pixelScale)
    {
        // The renderer blends the pixels along the edge of a clip a little differently from those it crosses (and
        // drawing moved by a whole pixel rounds differently), so the controls' part is rendered in place with a
        // margin, and the margin is then put back as it was: the part holds the pixels a whole rendering gives.
        const auto areaToRender = changedControls.getBounds().expanded (2);
        const auto part = (changedControls.getBounds().toFloat() * pixelScale).getSmallestIntegerContainer()
                              .getIntersection (image.getBounds());
        const auto withMargin = (areaToRender.toFloat() * pixelScale).getSmallestIntegerContainer()
                                    .getIntersection (image.getBounds());

        if (part.isEmpty())
            return;

        const auto copyRows = [] (const juce::Image& source, juce::Point<int> sourceAt, juce::Image& target,
                                  juce::Rectangle<int> targetArea)
        {
            const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData to (target, juce::Image::BitmapData::readWrite);

            for (int y = 0; y < targetArea.getHeight(); ++y)
                std::memcpy (to.getPixelPointer (targetArea.getX(), targetArea.getY() + y),
                             from.getPixelPointer (sourceAt.x, sourceAt.y + y),
                             (size_t) (targetArea.getWidth() * to.pixelStride));
        };

        juce::Image before (image.getFormat(), withMargin.getWidth(), withMargin.getHeight(), false);
        copyRows (image, withMargin.getPosition(), before, before.getBounds());

        {
            juce::Graphics g (image);

            if (! juce::exactlyEqual (pixelScale, 1.0f))
                g.addTransform (juce::AffineTransform::scale (pixelScale));

            g.reduceClipRegion (areaToRender);
            paintLayers (g, key, false);
        }

        copyRows (image, part.getPosition(), before, part - withMargin.getPosition());
        copyRows (before, {}, image, withMargin);
    }

    void StillLayersCache::paintLayers (juce::Graphics& g, const Key& keyToPaint, bool wholeImage)
    {
        // The editor's own painting, in its order; then its children in theirs, clipped and placed as the
        // framework paints children: a view's still layer, or a control's whole picture unless something painted
        // below it in the window (a moving layer, a child of another kind) reaches into it.
        paintOwnLayer (g, keyToPaint.pixelScale);

        const auto clip = g.getClipBounds();
        juce::RectangleList<int> paintedInWindow;   // what children so far paint over the cache

        for (auto* child : editor.getChildren())
        {
            const auto view = std::find_if (views.begin(), views.end(), [child] (const auto& v) { return v.component == child; });
            auto* still = dynamic_cast<StillControl*> (child->getCachedComponentImage());
            const auto bounds = child->getBounds();
            const bool meetsClip = child->isVisible() && clip.intersects (bounds);   // the framework's test for a child

            if (view != views.end())
            {
                auto& inCache = view->inCache;

                if (child->isVisible())
                    paintedInWindow.add (paintedArea (*child));   // its moving layer

                if (! meetsClip)
                {
                    // A view outside a part being rendered again keeps what the image holds of it.
                    inCache = inCache && ! wholeImage && child->isVisible();
                    continue;
                }

                const juce::Graphics::ScopedSaveState saved (g);
                inCache = false;

                if (g.reduceClipRegion (bounds))
                {
                    g.setOrigin (bounds.getPosition());
                    view->layers->paintStillLayer (g);
                    inCache = true;
                }

                continue;
            }

            if (still != nullptr && keyToPaint.withControls && ! paintedInWindow.intersects (paintedArea (*child)))
            {
                if (meetsClip)
                {
                    const juce::Graphics::ScopedSaveState saved (g);

                    if (child->isPaintingUnclipped() || g.reduceClipRegion (bounds))
                    {
                        g.setOrigin (bounds.getPosition());
                        child->paintEntireComponent (g, false);
                    }
                }

                still->inCache = true;
                still->changed = false;
                continue;
            }

            if (still != nullptr)
                still->inCache = false;

            if (child->isVisible())
                paintedInWindow.add (paintedArea (*child));
        }
    }
}
