#pragma once

#include "gui/BrivoxEditor.h"
#include "gui/ChainView.h"
#include "gui/DicePair.h"
#include "gui/ScopeView.h"
#include "GuiTestSupport.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace guitest
{
    /** The controls and views of an editor, found among its children the way a person finds them on screen: the
        buttons by their text, the three knobs from left to right in the order the editor adds them (WILD, MIX,
        OUTPUT), each view by its type. One that is missing fails the test that looks for it. */
    struct EditorControls
    {
        explicit EditorControls (brivox::BrivoxEditor& editorToSearch)
            : editor (editorToSearch),
              rollButton (button<juce::TextButton> ("ROLL")),
              backButton (button<juce::TextButton> ("BACK")),
              twinButton (button<juce::ToggleButton> ("TWIN DICE")),
              siteLink (found (findChild<juce::HyperlinkButton> (editor), "the footer link")),
              wildKnob (knob (0)),
              mixKnob (knob (1)),
              outputKnob (knob (2)),
              dice (found (findChild<brivox::DicePair> (editor), "the dice")),
              chainView (found (findChild<brivox::ChainView> (editor), "the chain view")),
              scopeView (found (findChild<brivox::ScopeView> (editor), "the scope view"))
        {
        }

        /** Everything the editor lays out, by name, where it is now. */
        std::vector<std::pair<const char*, juce::Rectangle<int>>> layout() const
        {
            return { { "headerArea", editor.getHeaderArea() },   { "siteLink", siteLink.getBounds() },
                     { "dice", dice.getBounds() },               { "rollButton", rollButton.getBounds() },
                     { "backButton", backButton.getBounds() },   { "rollArea", editor.getReadoutArea() },
                     { "sayArea", editor.getSayArea() },         { "twinButton", twinButton.getBounds() },
                     { "wildKnob", wildKnob.getBounds() },       { "mixKnob", mixKnob.getBounds() },
                     { "outputKnob", outputKnob.getBounds() },   { "chainView", chainView.getBounds() },
                     { "scopeView", scopeView.getBounds() } };
        }

        brivox::BrivoxEditor& editor;
        juce::TextButton& rollButton;
        juce::TextButton& backButton;
        juce::ToggleButton& twinButton;
        juce::HyperlinkButton& siteLink;
        juce::Slider& wildKnob;
        juce::Slider& mixKnob;
        juce::Slider& outputKnob;
        brivox::DicePair& dice;
        brivox::ChainView& chainView;
        brivox::ScopeView& scopeView;

    private:
        template <typename ComponentType>
        static ComponentType& found (ComponentType* component, const char* what)
        {
            if (component == nullptr)
                throw std::runtime_error (std::string ("the editor has no ") + what);

            return *component;
        }

        template <typename ButtonType>
        ButtonType& button (const juce::String& text) const
        {
            for (auto* child : editor.getChildren())
                if (auto* b = dynamic_cast<ButtonType*> (child); b != nullptr && b->getButtonText() == text)
                    return *b;

            return found<ButtonType> (nullptr, text.toRawUTF8());
        }

        juce::Slider& knob (int index) const
        {
            std::vector<juce::Slider*> knobs;

            for (auto* child : editor.getChildren())
                if (auto* slider = dynamic_cast<juce::Slider*> (child))
                    knobs.push_back (slider);

            if (knobs.size() != 3)
                throw std::runtime_error ("the editor has " + std::to_string (knobs.size()) + " knobs, not 3");

            return *knobs[(size_t) index];
        }
    };
}
