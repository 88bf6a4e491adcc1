#pragma once

#include "gui/BackdropCache.h"
#include "gui/ChainView.h"
#include "gui/DicePair.h"
#include "gui/LookAndFeel.h"
#include "gui/ScopeView.h"
#include "signup/EmailGate.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

class BrivoxProcessor;

/** The plug-in window: header, dice with ROLL and BACK, the roll read-out, the "Your say" knobs,
    the chain cards, the before/after scope and the footer link. Message thread only. It changes the
    sound only through the parameters and the processor's throwDice and goBack. */
class BrivoxEditor : public juce::AudioProcessorEditor,
                     private juce::Timer
{
public:
    static constexpr int defaultWidth = 940;
    static constexpr int defaultHeight = 700;
    static constexpr int timerIntervalMs = 33;

    explicit BrivoxEditor (BrivoxProcessor& processorToEdit);
    ~BrivoxEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    /** Tab still moves between the controls that take keys, but no control is ever picked for the
        keyboard on its own: until the user clicks the e-mail field, keys stay with the host. */
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    /** The 33 ms poll: BACK's state, a changed roll, WILD or TWIN, the scope and the views. */
    void timerCallback() override;

    /** ROLL clicked or the dice pressed. */
    void rollPressed();

    /** BACK clicked. */
    void backPressed();

    /** Where the news sign-up panel goes in an editor of this width: over the header's right end. */
    static juce::Rectangle<int> signUpPanelBounds (int editorWidth) noexcept;

    /** The cells of the labels WILD, MIX and OUTPUT under the knobs of a "Your say" panel. */
    static std::array<juce::Rectangle<int>, 3> knobLabelBounds (juce::Rectangle<int> sayPanel) noexcept;

    /** The boxes of "ROLL NO.", the roll number and the dice sentence in the read-out area. */
    static std::array<juce::Rectangle<int>, 3> readoutBounds (juce::Rectangle<int> readout) noexcept;

    /** "the dice show 2 and 2", or "the dice show 2" while TWIN is off. */
    static juce::String diceSentence (int rollNumber, bool twinOn);

    /** The maker's page that the footer links to, tagged with where the visit came from. */
    static juce::String siteAddress();

    /** The footer's text, ending in the maker's web domain. */
    static juce::String siteLinkText();

    /** Lets the tests look at the controls and the state between ticks. */
    struct TestAccess;

private:
    friend struct TestAccess;

    void setUpKnob (juce::Slider& knob, const juce::String& parameterId, const juce::String& tooltip);

    /** Step 9 of construction: the place where the news sign-up panel is offered and put on top. */
    void offerSignUpPanel();

    void paintKnobLabels (juce::Graphics& g);
    void paintReadout (juce::Graphics& g, int rollNumber, bool twinOn);

    /** The views whose still layers go into stillLayers, in the order they paint. */
    std::array<std::pair<juce::Component*, brivox::LayeredView*>, 3> layeredViews();

    /** Renders stillLayers again if anything in it would now look different, at this many image
        pixels per editor pixel (the display's scale). */
    void updateStillLayers (float pixelScale);

    /** What stillLayers was rendered from, apart from the views' own state. */
    struct StillLayersKey
    {
        int width = -1, height = -1;
        float pixelScale = 1.0f;
        int backdropRenders = -1;
        int rollNumber = 0;
        bool twinOn = false;
        std::array<juce::Rectangle<int>, 3> viewBounds;
        std::array<bool, 3> viewVisible {};

        bool operator== (const StillLayersKey&) const noexcept;
    };

    StillLayersKey currentStillLayersKey (float pixelScale);

    /** The views' part of a tick: repaints the parts of the scope, the level bars, the cards and the dice
        whose picture changed since the last tick, and nothing else. */
    void repaintWhatMoved (int rollNumber, float wild, bool twinOn);

    /** What the views showed at the last tick. */
    struct ShownState
    {
        int rollNumber = -1;
        float wild = -1.0f;
        bool twinOn = false;
        bool diceInTheAir = false;
        std::array<float, numEffects> barFractions {};
    };

    /** The logo as the header shows it at this display scale: resampled from `logo` once per size. */
    const juce::Image& headerLogo (float pixelScale);

    /** Gives the keys back to the host on a press anywhere in the editor but in the control that holds them. */
    struct FocusReturner final : juce::MouseListener
    {
        explicit FocusReturner (BrivoxEditor& owner) : editor (owner) {}
        void mouseDown (const juce::MouseEvent&) override;

        BrivoxEditor& editor;
    };

    BrivoxProcessor& processorRef;
    neon::LookAndFeel lookAndFeel;
    neon::BackdropCache backdrop;
    // Everything under the controls that stays put from one tick to the next: the backdrop, the header,
    // the "Your say" panel with its labels, the read-out and the views' still layers, rendered only when
    // one of them changes, so that a tick blits it once and paints just what moves on top.
    juce::Image stillLayers;
    StillLayersKey stillLayersKey;
    std::array<bool, 3> viewsInStillLayers {};   // which views' still layers stillLayers holds
    juce::Image logo;
    juce::Image shownLogo;   // logo shrunk smoothly to the pixels of the header's square; the renderer would alias it

    juce::TextButton rollButton { "ROLL" };
    juce::TextButton backButton { "BACK" };
    juce::ToggleButton twinButton { "TWIN DICE" };
    juce::HyperlinkButton siteLink { siteLinkText(), juce::URL (siteAddress()) };
    juce::Slider wildKnob, mixKnob, outputKnob;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> knobAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> twinAttachment;

    brivox::DicePair dice;
    brivox::ChainView chainView;
    brivox::ScopeView scopeView;

    juce::Rectangle<int> headerArea, sayArea, rollArea;
    int lastRoll = -1;
    float lastWild = -1.0f;
    bool lastTwin = false;
    ShownState shown;

    juce::TooltipWindow tooltipWindow { this, 700 };
    std::unique_ptr<brivox::EmailGate> signUpPanel;
    FocusReturner focusReturner { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrivoxEditor)
};
