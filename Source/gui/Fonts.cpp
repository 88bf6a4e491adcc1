/*
 * Settles which font family and style names the GUI draws with, and builds fonts from them. The
 * first call of fontFamily or makeFont runs resolveFamily, and its result stays in a
 * function-local static, so a font installed while the process runs does not change the choice.
 * With fontconfig, the preferred family is checked, replaced if missing, and its real style names
 * looked up. Without it, the preferred name and the default style names are used unchecked.
 */
#include "gui/Fonts.h"

#if (JUCE_LINUX || JUCE_BSD) && ! defined (BRIVOX_NO_FONTCONFIG)
 #include <fontconfig/fontconfig.h>
 #define BRIVOX_USE_FONTCONFIG 1
#else
 #define BRIVOX_USE_FONTCONFIG 0
#endif

namespace brivox::neon
{
    namespace
    {
        struct ResolvedFamily
        {
            juce::String name;
            juce::String regularStyle { "Regular" };
            juce::String boldStyle { "Bold" };
        };

        // The comparison is exact, so a name that differs in case alone counts as not installed.
        bool isInstalled (const juce::String& family)
        {
            return juce::Font::findAllTypefaceNames().contains (family);
        }

       #if BRIVOX_USE_FONTCONFIG
        /** Asks fontconfig for the installed family nearest to the preferred one. The list after "Segoe UI"
            names open humanist faces of the same build (Selawik was drawn to stand in for it), so a system
            without Segoe UI gets a face of the same feel rather than the generic sans-serif alias. */
        juce::String matchWithFontconfig()
        {
            static constexpr const char* candidates[] { preferredFamily, "Selawik", "Open Sans", "Noto Sans",
                                                        "Source Sans 3", "Fira Sans", "Cantarell", "sans-serif" };

            if (FcInit() != FcTrue)
                return {};

            auto* pattern = FcPatternCreate();

            if (pattern == nullptr)
                return {};

            // Each name is appended to the pattern, so the order of the list is the order of
            // preference.
            for (auto* family : candidates)
                FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> (family));

            FcPatternAddInteger (pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
            FcPatternAddInteger (pattern, FC_SLANT, FC_SLANT_ROMAN);
            // FcFontMatch expects a pattern that has been through both substitutions: first the
            // rules of the system's and user's configuration, then defaults for whatever is still
            // unset.
            FcConfigSubstitute (nullptr, pattern, FcMatchPattern);
            FcDefaultSubstitute (pattern);

            juce::String result;
            FcResult matchResult {};

            if (auto* matched = FcFontMatch (nullptr, pattern, &matchResult))
            {
                FcChar8* family = nullptr;

                // The family string belongs to the matched pattern, so it is copied into result
                // before that pattern is destroyed.
                if (matchResult == FcResultMatch && FcPatternGetString (matched, FC_FAMILY, 0, &family) == FcResultMatch)
                    result = juce::String (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (family)));

                FcPatternDestroy (matched);
            }

            FcPatternDestroy (pattern);
            return result;
        }
       #endif

        /** The style names a family really has for its upright regular and bold faces. */
        void pickStyles (ResolvedFamily& resolved)
        {
            const auto styles = juce::Font::findAllTypefaceStyles (resolved.name);

            // With no styles listed, "Regular" and "Bold" stay as they are.
            if (styles.isEmpty())
                return;

            // The first name the family has wins, whatever its case: a family that lists "Book"
            // and "Bold" but no "Regular" gets "Book" as its regular style.
            for (auto* candidate : { "Regular", "Book", "Normal", "Roman", "Medium" })
            {
                if (styles.contains (candidate, true))
                {
                    resolved.regularStyle = candidate;
                    break;
                }
            }

            for (auto* candidate : { "Bold", "Semibold", "SemiBold", "Demi Bold", "DemiBold" })
            {
                if (styles.contains (candidate, true))
                {
                    resolved.boldStyle = candidate;
                    break;
                }
            }
        }

        ResolvedFamily resolveFamily()
        {
            ResolvedFamily resolved;
            resolved.name = preferredFamily;

           #if BRIVOX_USE_FONTCONFIG
            if (! isInstalled (resolved.name))
            {
                const auto matched = matchWithFontconfig();

                // Fontconfig may name a family that JUCE does not list, or nothing at all if it
                // failed, so the answer is checked before it is used.
                if (matched.isNotEmpty() && isInstalled (matched))
                    resolved.name = matched;
                else
                    resolved.name = juce::Font::getDefaultSansSerifFontName();   // the framework resolves this itself
            }

            pickStyles (resolved);
           #else
            juce::ignoreUnused (isInstalled, pickStyles);
           #endif

            return resolved;
        }

        const ResolvedFamily& resolvedFamily()
        {
            static const ResolvedFamily resolved = resolveFamily();
            return resolved;
        }
    }

    const juce::String& fontFamily()
    {
        return resolvedFamily().name;
    }

    bool isBoldStyle (const juce::String& style)
    {
        return style.containsIgnoreCase ("bold") || style.containsIgnoreCase ("heavy");
    }

    juce::Font makeFont (float height, const juce::String& style)
    {
        const auto& family = resolvedFamily();
        // The style asked for chooses between two weights and is not passed on: "Demi Bold" gives
        // the family's bold style, "Medium" its regular one.
        const auto& styleName = isBoldStyle (style) ? family.boldStyle : family.regularStyle;
        return juce::Font (juce::FontOptions (family.name, styleName, height));
    }
}
