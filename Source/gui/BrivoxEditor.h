#pragma once

#include "gui/BackdropCache.h"
#include "gui/ChainView.h"
#include "gui/DicePair.h"
#include "gui/LookAndFeel.h"
#include "gui/ScopeView.h"
#include "gui/StillLayersCache.h"
#include "signup/EmailGate.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace brivox
{
    class BrivoxProcessor;

    /** The plug-in window: header, dice with ROLL and BACK, the roll read-out, the "Your say" knobs,
        the chain cards, the before/after scope and the footer link. Message thread only. It changes the
        sound only through the parameters and the processor's throwDice and goBack. */
    class BrivoxEditor : public juce::AudioProcessorEditor,
                         private juce::Timer,
                         private juce::AudioProcessorParameter::Listener
    {
    public:
        static constexpr int defaultWidth = 940;
        static constexpr int defaultHeight = 700;
        static constexpr int timerIntervalMs = 33;

        /** The poll's interval once restAfterQuietTicks ticks in a row had nothing to draw (a stopped transport,
            a frozen host, silence): an idle window costs almost nothing, and a change still shows within about
            100 ms (this plus the window's next refresh). The first tick that draws goes back to timerIntervalMs. */
        static constexpr int restingTimerIntervalMs = 90;
        static constexpr int restAfterQuietTicks = 15;

        /** Deeper still once no host block has come for deepRestAfterBlocklessTicks ticks either (no audio device,
            a host that stopped calling the plug-in): then nothing can move but a parameter, and a parameter set on
            the message thread (a click, a knob, the host's own change, a loaded state) wakes the poll at once. */
        static constexpr int deepRestTimerIntervalMs = 250;
        static constexpr int deepRestAfterBlocklessTicks = 40;

        /** The dice read the time of their throws from diceClock: the system's, or one that a picture of any
            moment of a throw can be held at. */
        explicit BrivoxEditor (BrivoxProcessor& processorToEdit,
                               DicePair::Clock diceClock = juce::Time::getMillisecondCounterHiRes);
        ~BrivoxEditor() override;

        void paint (juce::Graphics&) override;
        void paintOverChildren (juce::Graphics&) override;
        void resized() override;

        /** Tab still moves between the controls that take keys, but no control is ever picked for the
            keyboard on its own: until the user clicks the e-mail field, keys stay with the host. */
        std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

        /** The 33 ms poll: BACK's state, a changed roll, WILD or TWIN, the scope and the views. */
        void timerCallback() override;

        /** The interval the poll runs at now: timerIntervalMs, or restingTimerIntervalMs while nothing moves
            (0 once the poll has stopped). */
        int tickIntervalMs() const noexcept { return getTimerInterval(); }

        /** The roll number and WILD that the read-out and the cards took up at the last tick (-1 before the first). */
        int getShownRollNumber() const noexcept { return lastRoll; }
        float getShownWild() const noexcept { return lastWild; }

        /** The parts the editor paints itself, as resized laid them out: the header, the roll read-out and the
            "Your say" panel. */
        juce::Rectangle<int> getHeaderArea() const noexcept { return headerArea; }
        juce::Rectangle<int> getReadoutArea() const noexcept { return rollArea; }
        juce::Rectangle<int> getSayArea() const noexcept { return sayArea; }

        /** The cached picture of what stays put beneath the moving parts. */
        StillLayersCache& getStillLayers() noexcept { return stillLayers; }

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

    private:
        void setUpKnob (juce::Slider& knob, const juce::String& parameterId, const juce::String& tooltip);

        /** Step 9 of construction: the place where the news sign-up panel is offered and put on top. */
        void offerSignUpPanel();

        void paintKnobLabels (juce::Graphics& g);
        void paintReadout (juce::Graphics& g, int rollNumber, bool twinOn);

        /** What the editor paints itself beneath its children: the backdrop, the header, the "Your say" panel
            with its labels and the read-out (see stillLayers). */
        void paintOwnLayer (juce::Graphics& g, float pixelScale);

        /** Tells stillLayers if what the editor paints itself would now look different. */
        void checkOwnLayer();

        /** The area a child paints in, in editor coordinates. */
        juce::Rectangle<int> paintedArea (const juce::Component& child) const;

        /** The views' part of a tick: repaints the parts of the scope, the level bars, the cards and the dice
            whose picture changed since the last tick, and nothing else. */
        bool repaintWhatMoved (int rollNumber, float wild, bool twinOn);   // true if it repainted anything

        /** Sets the poll's pace from whether this tick drew anything (see restingTimerIntervalMs). */
        void paceTicks (bool drewSomething);
        /** Back to the full rate (message thread). */
        void wakePoll();
        void parameterValueChanged (int parameterIndex, float newValue) override;
        void parameterGestureChanged (int, bool) override {}
        /** Makes the tooltip window while the pointer rests on a part of the editor that has a tip (and for as long
            after it left one as the framework's window shows the next tip at once), and drops it otherwise. */
        void updateTooltipWindow();
        void makeTooltipWindow();
        /** Where the pointers are, as their last events left them: over a part of the editor that has a tip, over
            another part, or elsewhere. */
        enum class PointerPlace { elsewhere, overEditor, onATip };
        PointerPlace findPointer();

        /** What the views showed at the last tick. */
        struct ShownState
        {
            int rollNumber = -1;
            float wild = -1.0f;
            bool twinOn = false;
            bool diceInTheAir = false;
            std::array<float, numEffects> barFractions {};
        };

        /** What the editor's own painting shows besides its size: the backdrop's renders, the roll number and TWIN. */
        struct OwnLayerState
        {
            int backdropRenders = -1;
            int rollNumber = 0;
            bool twinOn = false;

            bool operator== (const OwnLayerState&) const noexcept;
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
        OwnLayerState ownLayer;   // as stillLayers holds it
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

        // Everything under the controls that stays put from one tick to the next: the backdrop, the header, the
        // "Your say" panel with its labels, the read-out, the views' still layers and the buttons, knobs and link.
        StillLayersCache stillLayers { *this, { { &dice, &dice }, { &chainView, &chainView }, { &scopeView, &scopeView } },
                                       [this] (juce::Graphics& g, float pixelScale) { paintOwnLayer (g, pixelScale); },
                                       [this] (const juce::Component& child) { return paintedArea (child); } };

        juce::Rectangle<int> headerArea, sayArea, rollArea;
        int lastRoll = -1;
        float lastWild = -1.0f;
        bool lastTwin = false;
        ShownState shown;
        static constexpr int holdTracesAfterStillTicks = 4;
        int scopeStillTicks = 0;   // ticks in a row in which the scope's traces did not move
        int quietTicks = 0;   // ticks in a row that repainted nothing
        int blocklessTicks = 0;   // ticks in a row in which no host block came
        uint32_t lastHostBlockCount = 0;

        // The tooltip window polls the pointer for as long as it exists (its own timer and the desktop's, each
        // a round trip to the X server), so it exists only while a tip can show (see updateTooltipWindow).
        std::unique_ptr<juce::TooltipWindow> tooltipWindow;
        juce::uint32 lastTipUnderPointerMs = 0;   // when a tick last found the pointer on a tip
        std::unique_ptr<brivox::EmailGate> signUpPanel;
        FocusReturner focusReturner { *this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrivoxEditor)
    };
}
