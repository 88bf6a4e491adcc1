#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

/** Small helpers for the GUI tests: rendering components into images, saving them for a person to look at,
    and comparing pixels. */
namespace guitest
{
    inline juce::File outputFolder()
    {
        auto folder = juce::File (BRIVOX_TEST_OUTPUT_DIR).getChildFile ("gui");
        folder.createDirectory();
        return folder;
    }

    /** The first direct child of the given type, or null. */
    template <typename ComponentType>
    ComponentType* findChild (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
            if (auto* found = dynamic_cast<ComponentType*> (child))
                return found;

        return nullptr;
    }

    /** Writes an image as test-output/gui/<name>.png. */
    inline void savePng (const juce::Image& image, const juce::String& name)
    {
        const auto file = outputFolder().getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);

        if (out.openedOk())
            juce::PNGImageFormat().writeImageToStream (image, out);
    }

    /** The component painted with its children, at 1:1. */
    inline juce::Image render (juce::Component& component)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    /** An image of the given size painted by a drawing function over an opaque fill. */
    template <typename Draw>
    inline juce::Image draw (int width, int height, juce::Colour fill, Draw&& drawing)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        g.fillAll (fill);
        drawing (g);
        return image;
    }

    /** The largest difference of the red, green and blue channels. */
    inline int distance (juce::Colour a, juce::Colour b)
    {
        return juce::jmax (std::abs (a.getRed() - b.getRed()),
                           std::abs (a.getGreen() - b.getGreen()),
                           std::abs (a.getBlue() - b.getBlue()));
    }

    /** A colour of this alpha painted over an opaque background, the way the renderer blends it. */
    inline juce::Colour over (juce::Colour top, juce::Colour background)
    {
        return background.overlaidWith (top);
    }

    /** Pixels of a region whose colour lies within tolerance of the colour. */
    inline int countNear (const juce::Image& image, juce::Rectangle<int> region, juce::Colour colour, int tolerance)
    {
        int count = 0;
        region = region.getIntersection (image.getBounds());

        for (int y = region.getY(); y < region.getBottom(); ++y)
            for (int x = region.getX(); x < region.getRight(); ++x)
                if (distance (image.getPixelAt (x, y), colour) <= tolerance)
                    ++count;

        return count;
    }

    /** Pixels of a region that differ from the colour by more than the tolerance. */
    inline int countDifferent (const juce::Image& image, juce::Rectangle<int> region, juce::Colour colour, int tolerance)
    {
        const auto inside = region.getIntersection (image.getBounds());
        return inside.getWidth() * inside.getHeight() - countNear (image, inside, colour, tolerance);
    }

    /** Pixels of a region in which two images differ by more than the tolerance. */
    inline int countChanged (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> region, int tolerance)
    {
        int count = 0;
        region = region.getIntersection (a.getBounds()).getIntersection (b.getBounds());

        for (int y = region.getY(); y < region.getBottom(); ++y)
            for (int x = region.getX(); x < region.getRight(); ++x)
                if (distance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > tolerance)
                    ++count;

        return count;
    }

    /** Outside an application of its own the framework sets no X error handler, and making a window on a
        bare X server (no window manager) draws a harmless error that Xlib's own handler would end the test
        program for. The library is the one the framework loads. */
    class ToleratedXErrors
    {
    public:
        ToleratedXErrors()
        {
           #if JUCE_LINUX
            if ((library = dlopen ("libX11.so.6", RTLD_NOW)) != nullptr)
                if ((setHandler = reinterpret_cast<SetHandler> (dlsym (library, "XSetErrorHandler"))) != nullptr)
                    previous = setHandler (+[] (void*, void*) { return 0; });
           #endif
        }

        ~ToleratedXErrors()
        {
           #if JUCE_LINUX
            if (setHandler != nullptr)
                setHandler (previous);

            if (library != nullptr)
                dlclose (library);
           #endif
        }

    private:
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);

        void* library = nullptr;
        SetHandler setHandler = nullptr;
        Handler previous = nullptr;
    };

    /** The pointer moved, no button held, to a point of a window (outside it, it has left the window), as the
        window system tells the window. */
    inline void movePointer (juce::ComponentPeer& window, juce::Point<float> position)
    {
        window.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, {},
                                 juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    }

    /** Clearly orange: strong red, middling green, little blue. */
    inline bool isOrange (juce::Colour c)
    {
        return c.getRed() > 150 && c.getRed() > c.getGreen() + 40 && c.getGreen() > c.getBlue() + 40;
    }
}

namespace juce
{
    /** Lets test failures print colours as AARRGGBB. */
    inline std::ostream& operator<< (std::ostream& os, Colour c)
    {
        return os << c.toDisplayString (true);
    }
}
