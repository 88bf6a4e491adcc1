/*
 * Checks that a style name and a height become a font that can be drawn. Style names are folded to
 * bold or regular, the family is matched against the installed typefaces, and the typefaces behind
 * the fonts are then asked for their style, name and glyph outlines. Results depend on the fonts
 * of the machine, so the tests compare against the installed list or between two weights, not
 * against fixed sizes.
 */
#include "gui/Fonts.h"
#include "gui/LookAndFeel.h"

#include <gtest/gtest.h>

using namespace brivox;

namespace
{
    /** The outline of a line of text: empty when the text would not show. */
    juce::Path outlineOf (const juce::Font& font, const juce::String& text)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        juce::Path path;
        glyphs.createPath (path);
        return path;
    }
}

TEST (FontsTest, StylesFoldIntoBoldAndRegular)
{
    // Case does not count: "BOLD" and "heavy" must fold to bold like "Bold", while "Medium" stays
    // regular.
    const std::pair<const char*, bool> cases[] {
        { "Bold", true }, { "Demi Bold", true }, { "BOLD", true }, { "heavy", true },
        { "Regular", false }, { "Medium", false }, { "Ultra Light", false }, { "", false },
    };

    for (const auto& [style, bold] : cases)
    {
        const auto font = neon::makeFont (12.0f, style);
        EXPECT_EQ (neon::isBoldStyle (style), bold) << style;
        EXPECT_EQ (font.isBold(), bold) << style;
        EXPECT_FLOAT_EQ (font.getHeight(), 12.0f) << style;
        EXPECT_EQ (font.getTypefaceName(), neon::fontFamily()) << style;
        EXPECT_FALSE (font.isUnderlined());
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.0f);
        EXPECT_FLOAT_EQ (font.getHorizontalScale(), 1.0f);
    }
}

TEST (FontsTest, FamilyIsSegoeUiOrAnInstalledStandIn)
{
    const auto installed = juce::Font::findAllTypefaceNames();
    const auto& family = neon::fontFamily();

    ASSERT_TRUE (family.isNotEmpty());

    // Without the preferred family any installed name passes, so the test holds on machines with
    // different fonts.
    if (installed.contains (neon::preferredFamily))
        EXPECT_EQ (family, neon::preferredFamily);
    else
        EXPECT_TRUE (installed.contains (family)) << family;
}

TEST (FontsTest, BothWeightsDrawVisibleOutlines)
{
    const auto regular = neon::makeFont (14.0f, "Medium");
    const auto bold = neon::makeFont (14.0f, "Demi Bold");

    ASSERT_NE (regular.getTypefacePtr(), nullptr);
    ASSERT_NE (bold.getTypefacePtr(), nullptr);
    // The resolved typeface is asked, not the font: a font can carry the bold flag while the face
    // found for it is a regular one.
    EXPECT_TRUE (neon::isBoldStyle (bold.getTypefacePtr()->getStyle())) << bold.getTypefacePtr()->getStyle();
    EXPECT_FALSE (neon::isBoldStyle (regular.getTypefacePtr()->getStyle())) << regular.getTypefacePtr()->getStyle();

    // Glyphs come as outlines (a scalable face), and the bold face is really heavier: wider for the same text.
    const auto regularOutline = outlineOf (regular, "ROLL NO. 7");
    const auto boldOutline = outlineOf (bold, "ROLL NO. 7");
    // An empty path has bounds of zero width, which would make the width comparison below
    // meaningless.
    ASSERT_FALSE (regularOutline.isEmpty());
    ASSERT_FALSE (boldOutline.isEmpty());
    EXPECT_GT (boldOutline.getBounds().getWidth(), regularOutline.getBounds().getWidth());
}

TEST (FontsTest, DefaultFontsStayVisibleOnceTheLookAndFeelIsMade)
{
    neon::LookAndFeel lookAndFeel;

    // Components outside the editor use the framework's default sans-serif, which now names our family.
    const juce::Font defaultFont (juce::FontOptions (15.0f));
    // Asked through the global default, not the local object, so this sees what making that object
    // changed for other components.
    const auto typeface = juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont (defaultFont);
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), neon::fontFamily());
    EXPECT_FALSE (outlineOf (defaultFont, "Audio device").isEmpty());
}
