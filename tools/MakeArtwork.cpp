// brivox-artwork: draws the maker's logo and the program icons and writes them as PNG files.
// The generated files live in Resources/ so that a build never needs this program; run it again after
// changing the drawing:  brivox-artwork Resources

#include "gui/DicePair.h"
#include "gui/Fonts.h"
#include "gui/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

using namespace brivox;

namespace
{
    int failWith (const juce::String& message)
    {
        std::fprintf (stderr, "brivox-artwork: %s\n", message.toRawUTF8());
        return 2;
    }

    const juce::Colour tileTop { 0xff2a3441 };
    const juce::Colour tileBottom { 0xff141a22 };
    const juce::Colour orangeDeep { 0xffd9782a };

    void fillTile (juce::Graphics& g, juce::Rectangle<float> area, float corner)
    {
        g.setGradientFill (juce::ColourGradient (tileTop, 0.0f, area.getY(), tileBottom, 0.0f, area.getBottom(), false));
        g.fillRoundedRectangle (area, corner);
        g.setColour (neon::Palette::white.withAlpha (0.1f));
        g.drawRoundedRectangle (area.reduced (0.5f), corner, juce::jmax (1.0f, area.getWidth() / 160.0f));
    }

    /** The maker's mark: a ring with a tail (a Q) holding one die pip, over the word QUENLOFT. */
    juce::Image drawLogo()
    {
        juce::Image image (juce::Image::ARGB, 320, 310, true);
        juce::Graphics g (image);

        fillTile (g, { 0.0f, 0.0f, 320.0f, 310.0f }, 58.0f);

        const juce::Point<float> centre (160.0f, 122.0f);
        const float radius = 72.0f;

        g.setGradientFill (juce::ColourGradient (neon::Palette::orange, centre.x, centre.y - radius,
                                                 orangeDeep, centre.x, centre.y + radius, false));
        juce::Path ring;
        ring.addEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre));
        g.strokePath (ring, juce::PathStrokeType (22.0f));

        juce::Path tail;
        tail.startNewSubPath (centre.x + 38.0f, centre.y + 38.0f);
        tail.lineTo (centre.x + 86.0f, centre.y + 86.0f);
        g.strokePath (tail, juce::PathStrokeType (24.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        g.setColour (neon::Palette::teal);
        g.fillEllipse (juce::Rectangle<float> (34.0f, 34.0f).withCentre (centre));
        g.setColour (neon::Palette::white.withAlpha (0.35f));
        g.fillEllipse (centre.x - 10.0f, centre.y - 12.0f, 10.0f, 7.0f);

        g.setColour (neon::Palette::text);
        g.setFont (neon::makeFont (44.0f, "Bold").withExtraKerningFactor (0.12f));
        g.drawText ("QUENLOFT", juce::Rectangle<int> (0, 226, 320, 56), juce::Justification::centred, false);
        return image;
    }

    /** The program icon: a pair of dice on a dark tile; the smallest sizes show one die, large enough to read. */
    juce::Image drawIcon (int size)
    {
        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        const auto s = (float) size;

        fillTile (g, { 0.0f, 0.0f, s, s }, s * 0.2f);

        if (size < 40)
        {
            const auto d = s * 0.72f;
            brivox::DicePair::drawDie (g, juce::Rectangle<float> (d, d).withCentre ({ s * 0.48f, s * 0.46f }), 5, 0.0f,
                                       brivox::DicePair::dieOnePipColour, true);
            return image;
        }

        const auto d = s * 0.46f;
        brivox::DicePair::drawDie (g, juce::Rectangle<float> (d, d).withCentre ({ s * 0.64f, s * 0.4f }), 3, 0.32f,
                                   brivox::DicePair::dieTwoPipColour, true);
        brivox::DicePair::drawDie (g, juce::Rectangle<float> (d, d).withCentre ({ s * 0.37f, s * 0.6f }), 5, -0.18f,
                                   brivox::DicePair::dieOnePipColour, true);
        return image;
    }

    bool writePng (const juce::Image& image, const juce::File& target)
    {
        juce::TemporaryFile temporary (target);

        {
            juce::FileOutputStream out (temporary.getFile());

            if (! out.openedOk())
                return false;

            juce::PNGImageFormat png;

            if (! png.writeImageToStream (image, out))
                return false;

            out.flush();

            if (out.getStatus().failed())
                return false;
        }

        return temporary.overwriteTargetFileWithTemporary();
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
        return failWith ("usage: brivox-artwork <output-folder>");

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (argv[1])));

    if (! folder.isDirectory())
        return failWith ("not a folder: " + folder.getFullPathName());

    juce::ScopedJuceInitialiser_GUI framework;

    if (! writePng (drawLogo(), folder.getChildFile ("QuenloftLogo.png")))
        return failWith ("cannot write " + folder.getChildFile ("QuenloftLogo.png").getFullPathName());

    // Every size a desktop's icon theme asks for (the hicolor sizes from 16 to 256), each drawn at its own size.
    for (const int size : { 16, 22, 24, 32, 48, 64, 128, 256 })
    {
        const auto target = folder.getChildFile ("icon-" + juce::String (size) + ".png");

        if (! writePng (drawIcon (size), target))
            return failWith ("cannot write " + target.getFullPathName());
    }

    return 0;
}
