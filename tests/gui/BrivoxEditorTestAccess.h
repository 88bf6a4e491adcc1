#pragma once

#include "gui/BrivoxEditor.h"

#include <utility>
#include <vector>

using namespace brivox;

/** Lets the tests look at the editor's controls, layout and state between ticks. */
struct BrivoxEditor::TestAccess
{
    explicit TestAccess (BrivoxEditor& e) : editor (e) {}

    std::vector<std::pair<const char*, juce::Rectangle<int>>> layout() const
    {
        return { { "headerArea", editor.headerArea },       { "siteLink", editor.siteLink.getBounds() },
                 { "dice", editor.dice.getBounds() },       { "rollButton", editor.rollButton.getBounds() },
                 { "backButton", editor.backButton.getBounds() }, { "rollArea", editor.rollArea },
                 { "sayArea", editor.sayArea },             { "twinButton", editor.twinButton.getBounds() },
                 { "wildKnob", editor.wildKnob.getBounds() }, { "mixKnob", editor.mixKnob.getBounds() },
                 { "outputKnob", editor.outputKnob.getBounds() }, { "chainView", editor.chainView.getBounds() },
                 { "scopeView", editor.scopeView.getBounds() } };
    }

    BrivoxEditor& editor;
    juce::TextButton& rollButton = editor.rollButton;
    juce::TextButton& backButton = editor.backButton;
    juce::ToggleButton& twinButton = editor.twinButton;
    juce::HyperlinkButton& siteLink = editor.siteLink;
    juce::Slider& wildKnob = editor.wildKnob;
    juce::Slider& mixKnob = editor.mixKnob;
    juce::Slider& outputKnob = editor.outputKnob;
    brivox::DicePair& dice = editor.dice;
    const juce::Rectangle<int>& sayArea = editor.sayArea;
    const juce::Rectangle<int>& rollArea = editor.rollArea;
    const int& lastRoll = editor.lastRoll;
    const float& lastWild = editor.lastWild;
    neon::LookAndFeel& lookAndFeel = editor.lookAndFeel;
    std::unique_ptr<brivox::EmailGate>& signUpPanel = editor.signUpPanel;
    bool& controlsInStillLayers = editor.controlsInStillLayers;
    bool timerRunning() const { return editor.isTimerRunning(); }

    /** The cached picture of what stays put, as the last paint left it. */
    const juce::Image& stillLayers() const { return editor.stillLayers; }

    /** What the cached picture holds, painted afresh into an image without alpha at its scale. */
    juce::Image stillLayersPaintedWithoutAlpha()
    {
        const auto scale = editor.stillLayersKey.pixelScale;
        juce::Image image (juce::Image::RGB, editor.stillLayers.getWidth(), editor.stillLayers.getHeight(), true);
        juce::Graphics g (image);

        if (! juce::exactlyEqual (scale, 1.0f))
            g.addTransform (juce::AffineTransform::scale (scale));

        editor.paintStillLayers (g, editor.stillLayersKey, true);
        return image;
    }
    /** The tooltip window the editor makes while the pointer is over it. */
    juce::TooltipWindow* tooltipWindow() const { return editor.tooltipWindow.get(); }
    void makeTooltipWindow() { editor.makeTooltipWindow(); }
};
