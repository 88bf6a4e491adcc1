#include "gui/BrivoxEditor.h"

#include "BinaryData.h"
#include "plugin/BrivoxProcessor.h"
#include "gui/Drawing.h"
#include "gui/Fonts.h"
#include "gui/Palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace brivox
{
    #ifndef BRIVOX_COMPANY_WEBSITE
     #define BRIVOX_COMPANY_WEBSITE "https://quenloft.example.com"
    #endif

    namespace
    {
       #ifdef JucePlugin_VersionString
        const char* const versionText = JucePlugin_VersionString;
       #else
        const char* const versionText = "2.0.1";
       #endif

        const juce::String subtitle = juce::String ("free dice effect   v") + versionText;

        /** Moves between the controls that take keys, but never chooses one by itself. */
        struct NoDefaultFocusTraverser final : juce::KeyboardFocusTraverser
        {
            juce::Component* getDefaultComponent (juce::Component*) override { return nullptr; }
        };
    }

    BrivoxEditor::BrivoxEditor (BrivoxProcessor& processorToEdit, DicePair::Clock diceClock)
        : juce::AudioProcessorEditor (processorToEdit),
          processorRef (processorToEdit),
          dice (processorToEdit, std::move (diceClock)),
          chainView (processorToEdit),
          scopeView (processorToEdit)
    {
        setLookAndFeel (&lookAndFeel);

        // Every pixel is painted from the cached still image, the backdrop first: nothing beneath needs painting
        // (the framework then skips the window's own background and title bar wherever the editor covers them).
        setOpaque (true);

        logo = juce::ImageCache::getFromMemory (BinaryData::QuenloftLogo_png, BinaryData::QuenloftLogo_pngSize);

        rollButton.setColour (juce::TextButton::buttonColourId, neon::Palette::orange);
        rollButton.setColour (juce::TextButton::textColourOffId, neon::Palette::well);
        rollButton.setTooltip ("Throw the dice: a new set of effects.");
        rollButton.onClick = [this] { rollPressed(); };

        dice.setTooltip ("Click the dice to roll. Die 1 is the classic six effects, die 2 adds six more.");
        dice.onRoll = [this] { rollPressed(); };

        backButton.setTooltip ("Go back to the roll before.");
        backButton.onClick = [this] { backPressed(); };
        backButton.setEnabled (processorRef.canGoBack());

        twinButton.setColour (juce::ToggleButton::textColourId, neon::Palette::text);
        twinButton.setColour (juce::ToggleButton::tickColourId, neon::Palette::orange);
        twinButton.setTooltip ("Switch the second die on or off. Off gives the sound of version 1.");

        if (processorRef.parameters.getParameter ("twin") != nullptr)
            twinAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processorRef.parameters, "twin", twinButton);

        siteLink.setFont (neon::makeFont (12.0f, "Medium"), false, juce::Justification::centred);
        siteLink.setColour (juce::HyperlinkButton::textColourId, neon::Palette::teal);

        addAndMakeVisible (rollButton);
        addAndMakeVisible (backButton);
        addAndMakeVisible (siteLink);
        addAndMakeVisible (twinButton);
        addAndMakeVisible (dice);
        addAndMakeVisible (chainView);
        addAndMakeVisible (scopeView);
        setUpKnob (wildKnob, "wild", "How far each effect goes. It keeps the same roll.");
        setUpKnob (mixKnob, "mix", "Dry to effected.");
        setUpKnob (outputKnob, "out", "Output level.");
        stillLayers.holdControls ({ &rollButton, &backButton, &twinButton, &siteLink, &wildKnob, &mixKnob, &outputKnob });

        // The keys belong to the host. A press on a knob, a card or the background takes no keyboard focus
        // and hands it to no other control; the buttons and the switch act on clicks only; and no traverser
        // from outside looks for a control in here (the framework gives focus to the first one it finds).
        // Only the e-mail field takes the keys, when it is clicked; a press anywhere else gives them back.
        setMouseClickGrabsKeyboardFocus (false);
        setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

        for (auto* button : std::initializer_list<juce::Button*> { &rollButton, &backButton, &twinButton, &siteLink })
            button->setWantsKeyboardFocus (false);

        addMouseListener (&focusReturner, true);

        for (auto* parameter : processorRef.getParameters())
            parameter->addListener (this);

        setSize (defaultWidth, defaultHeight);

        offerSignUpPanel();

        scopeView.update();
        startTimer (timerIntervalMs);
    }

    BrivoxEditor::~BrivoxEditor()
    {
        stopTimer();
        removeMouseListener (&focusReturner);

        for (auto* parameter : processorRef.getParameters())
            parameter->removeListener (this);

        tooltipWindow.reset();

        if (&getLookAndFeel() == &lookAndFeel)
            setLookAndFeel (nullptr);

        signUpPanel.reset();
    }

    //==============================================================================
    juce::Rectangle<int> BrivoxEditor::signUpPanelBounds (int editorWidth) noexcept
    {
        return { editorWidth - 414, 7, 400, 56 };
    }

    juce::String BrivoxEditor::diceSentence (int rollNumber, bool twinOn)
    {
        auto sentence = "the dice show " + juce::String (brivox::dieOneFace (rollNumber));

        if (twinOn)
            sentence << " and " << brivox::dieTwoFace (rollNumber);

        return sentence;
    }

    juce::String BrivoxEditor::siteAddress()
    {
        return juce::String (BRIVOX_COMPANY_WEBSITE).trimCharactersAtEnd ("/") + "/?ref=brivox";
    }

    juce::String BrivoxEditor::siteLinkText()
    {
        return "Like it? See the other Quenloft plug-ins at " + juce::URL (BRIVOX_COMPANY_WEBSITE).getDomain();
    }

    void BrivoxEditor::setUpKnob (juce::Slider& knob, const juce::String& parameterId, const juce::String& tooltip)
    {
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, true, 78, 18);
        knob.setColour (juce::Slider::rotarySliderFillColourId, neon::Palette::orange);
        knob.setColour (juce::Slider::textBoxTextColourId, neon::Palette::text);
        knob.setTooltip (tooltip);
        addAndMakeVisible (knob);

        // The value box was made while the knob had no parent, by the default look-and-feel: make it again with ours.
        knob.sendLookAndFeelChange();

        if (processorRef.parameters.getParameter (parameterId) != nullptr)
            knobAttachments.add (new juce::AudioProcessorValueTreeState::SliderAttachment (processorRef.parameters, parameterId, knob));
    }

    void BrivoxEditor::offerSignUpPanel()
    {
        // Offered only inside a real plug-in or standalone wrapper, and only until a valid address is stored;
        // never created later in this editor's life.
        auto& signUp = processorRef.getSignUp();

        if (processorRef.wasCreatedOutsideWrapper() || signUp.hasValidEmail.load())
            return;

        juce::Component::SafePointer<BrivoxEditor> editor (this);

        signUpPanel = std::make_unique<brivox::EmailGate> (signUp, [editor]
        {
            // Posted by the panel after its own handler has returned; the window may have closed meanwhile.
            if (editor != nullptr)
                editor->signUpPanel.reset();
        });

        addAndMakeVisible (*signUpPanel);
        signUpPanel->setBounds (signUpPanelBounds (getWidth()));
    }

    //==============================================================================
    std::unique_ptr<juce::ComponentTraverser> BrivoxEditor::createKeyboardFocusTraverser()
    {
        return std::make_unique<NoDefaultFocusTraverser>();
    }

    void BrivoxEditor::FocusReturner::mouseDown (const juce::MouseEvent& event)
    {
        // Runs after the pressed component has taken the focus if it wants it, so a press in the field keeps it.
        auto* focused = juce::Component::getCurrentlyFocusedComponent();

        if (focused != nullptr && editor.isParentOf (focused)
            && focused != event.eventComponent && ! focused->isParentOf (event.eventComponent))
            focused->giveAwayKeyboardFocus();
    }

    //==============================================================================
    void BrivoxEditor::resized()
    {
        auto r = getLocalBounds();
        headerArea = r.removeFromTop (70);
        siteLink.setBounds (r.removeFromBottom (28));

        auto content = r.reduced (14, 10);
        auto top = content.removeFromTop (160);

        auto left = top.removeFromLeft (250);
        dice.setBounds (left.removeFromTop (98));
        rollButton.setBounds (left.removeFromTop (36).reduced (0, 2));
        backButton.setBounds (left.removeFromTop (26).reduced (60, 1));

        top.removeFromLeft (10);
        rollArea = top.removeFromLeft (170);
        top.removeFromLeft (4);
        sayArea = top;

        auto inner = sayArea.reduced (8, 0);
        inner.removeFromTop (30);
        inner.removeFromBottom (20);
        auto column = inner.removeFromRight (118);
        twinButton.setBounds (column.withSizeKeepingCentre (112, 28).translated (0, -10));

        const int knobWidth = inner.getWidth() / 3;
        wildKnob.setBounds (inner.removeFromLeft (juce::jmin (inner.getWidth(), knobWidth)));
        mixKnob.setBounds (inner.removeFromLeft (juce::jmin (inner.getWidth(), knobWidth)));
        outputKnob.setBounds (inner);

        content.removeFromTop (12);
        chainView.setBounds (content.removeFromTop (148));
        content.removeFromTop (12);
        scopeView.setBounds (content);
    }

    juce::Rectangle<int> BrivoxEditor::paintedArea (const juce::Component& child) const
    {
        if (&child == &dice)
            return dice.getPaintedArea();   // a die in the air reaches above the view

        return child.isPaintingUnclipped() ? getLocalBounds() : child.getBounds();
    }

    bool BrivoxEditor::OwnLayerState::operator== (const OwnLayerState& other) const noexcept
    {
        return backdropRenders == other.backdropRenders && rollNumber == other.rollNumber && twinOn == other.twinOn;
    }

    void BrivoxEditor::checkOwnLayer()
    {
        // Renders the backdrop first if the size changed, so its render count below is current.
        backdrop.getImage (getWidth(), getHeight(), neon::Palette::orange);
        const OwnLayerState current { backdrop.getRenderCount(), processorRef.getRollNumber(), processorRef.isTwinOn() };

        if (! (current == ownLayer))
        {
            ownLayer = current;
            stillLayers.ownLayerChanged();
        }
    }

    void BrivoxEditor::paintOwnLayer (juce::Graphics& g, float pixelScale)
    {
        const auto& background = backdrop.getImage (getWidth(), getHeight(), neon::Palette::orange);

        if (background.isValid())
            g.drawImageAt (background, 0, 0);

        neon::drawHeader (g, headerArea, headerLogo (pixelScale), "Brivox", subtitle);
        neon::drawPanel (g, sayArea.toFloat(), "Your say", 9.0f, 0.72f);
        paintKnobLabels (g);
        paintReadout (g, ownLayer.rollNumber, ownLayer.twinOn);
    }

    const juce::Image& BrivoxEditor::headerLogo (float pixelScale)
    {
        if (! logo.isValid() || neon::headerLogoBox (headerArea).isEmpty())
            return logo;   // nothing to resample: the header skips it or draws no logo

        const auto size = neon::headerLogoPixels (headerArea, logo.getWidth(), logo.getHeight(), pixelScale);

        if (shownLogo.isNull() || shownLogo.getWidth() != size.x || shownLogo.getHeight() != size.y)
            shownLogo = neon::areaResample (logo, size.x, size.y);

        return shownLogo;
    }

    void BrivoxEditor::paint (juce::Graphics& g)
    {
        const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
        checkOwnLayer();
        stillLayers.paint (g, pixelScale > 0.0f ? pixelScale : 1.0f);
    }

    void BrivoxEditor::paintOverChildren (juce::Graphics&)
    {
        stillLayers.childrenPainted();
    }

    std::array<juce::Rectangle<int>, 3> BrivoxEditor::knobLabelBounds (juce::Rectangle<int> sayPanel) noexcept
    {
        const int height = juce::jmax (sayPanel.getHeight(), 0);
        const int inner = juce::jmax (sayPanel.getWidth() - 16, 0);
        const int width = inner - juce::jmin (inner, 118);   // the TWIN DICE column has no label
        const int cellWidth = width / 3;

        std::array<juce::Rectangle<int>, 3> cells;
        int x = sayPanel.getX() + 8;
        int remaining = width;

        for (auto& cell : cells)
        {
            const int cellWidthHere = juce::jmin (remaining, cellWidth);
            cell = { x, sayPanel.getY() + height - 22, cellWidthHere, 20 };
            x += cellWidthHere;
            remaining -= cellWidthHere;
        }

        return cells;
    }

    std::array<juce::Rectangle<int>, 3> BrivoxEditor::readoutBounds (juce::Rectangle<int> readout) noexcept
    {
        const int x = readout.getX();
        const int width = readout.getWidth();
        const int top = readout.getY() + (readout.getHeight() - 100) / 2;
        return { juce::Rectangle<int> (x, top, width, 18),
                 juce::Rectangle<int> (x, top + 18, width, 60),
                 juce::Rectangle<int> (x, top + 78, width, 22) };
    }

    void BrivoxEditor::paintKnobLabels (juce::Graphics& g)
    {
        const auto cells = knobLabelBounds (sayArea);
        const char* const labels[] { "WILD", "MIX", "OUTPUT" };

        g.setFont (neon::makeFont (10.5f, "Demi Bold").withExtraKerningFactor (0.14f));
        g.setColour (neon::Palette::textMuted);

        for (size_t i = 0; i < cells.size(); ++i)
            g.drawText (labels[i], cells[i], juce::Justification::centred, true);
    }

    void BrivoxEditor::paintReadout (juce::Graphics& g, int rollNumber, bool twinOn)
    {
        const auto boxes = readoutBounds (rollArea);

        g.setFont (neon::makeFont (11.0f, "Demi Bold").withExtraKerningFactor (0.14f));
        g.setColour (neon::Palette::textMuted);
        g.drawText ("ROLL NO.", boxes[0], juce::Justification::centred, true);

        g.setFont (neon::makeFont (44.0f, "Ultra Light"));
        g.setColour (neon::Palette::text);
        g.drawText (juce::String (rollNumber), boxes[1], juce::Justification::centred, true);

        g.setFont (neon::makeFont (11.0f, "Medium"));
        g.setColour (neon::Palette::textMuted);
        g.drawText (diceSentence (rollNumber, twinOn), boxes[2], juce::Justification::centred, true);
    }

    //==============================================================================
    void BrivoxEditor::timerCallback()
    {
        updateTooltipWindow();
        backButton.setEnabled (processorRef.canGoBack());

        const int rollNumber = processorRef.getRollNumber();
        const float wild = processorRef.getWild();
        const bool twinOn = processorRef.isTwinOn();

        bool drewSomething = false;

        // The read-out's sentence names die 2 only with TWIN on, so a TWIN change repaints it too.
        if (rollNumber != lastRoll || std::abs (wild - lastWild) > 0.001f || twinOn != lastTwin)
        {
            // The first tick only shows the roll; a later change, from a click, the host or a loaded state, throws the dice.
            if (lastRoll >= 0 && rollNumber != lastRoll)
                dice.startRoll();

            lastRoll = rollNumber;
            lastWild = wild;
            lastTwin = twinOn;
            repaint (rollArea);
            drewSomething = true;
        }

        drewSomething = repaintWhatMoved (rollNumber, wild, twinOn) || drewSomething;
        paceTicks (drewSomething);
    }

    void BrivoxEditor::paceTicks (bool drewSomething)
    {
        quietTicks = drewSomething ? 0 : std::min (quietTicks + 1, restAfterQuietTicks);

        const auto hostBlockCount = processorRef.getHostBlockCount();
        blocklessTicks = hostBlockCount != lastHostBlockCount ? 0 : std::min (blocklessTicks + 1, deepRestAfterBlocklessTicks);
        lastHostBlockCount = hostBlockCount;

        int interval = timerIntervalMs;

        if (quietTicks >= restAfterQuietTicks)
            interval = blocklessTicks >= deepRestAfterBlocklessTicks ? deepRestTimerIntervalMs : restingTimerIntervalMs;

        // Restarted only on a change of pace: a restart puts the next tick off by a whole interval.
        if (getTimerInterval() != interval)
            startTimer (interval);
    }

    void BrivoxEditor::wakePoll()
    {
        quietTicks = 0;
        blocklessTicks = 0;

        if (getTimerInterval() != timerIntervalMs)
            startTimer (timerIntervalMs);
    }

    void BrivoxEditor::parameterValueChanged (int, float)
    {
        // Called on whichever thread set the value; from the audio thread the poll finds the change itself.
        if (juce::MessageManager::existsAndIsCurrentThread())
            wakePoll();
    }

    BrivoxEditor::PointerPlace BrivoxEditor::findPointer()
    {
        // Where the pointers' last events left them: asking the window system where the pointer is now (as
        // isMouseOver does) is a round trip to the X server on every tick. The framework's window shows the tip
        // of the component under the pointer itself, if it has one.
        auto place = PointerPlace::elsewhere;

        for (const auto& source : juce::Desktop::getInstance().getMouseSources())
        {
            auto* under = source.getComponentUnderMouse();

            if (under == nullptr || (under != this && ! isParentOf (under)))
                continue;

            if (auto* client = dynamic_cast<juce::TooltipClient*> (under); client != nullptr && client->getTooltip().isNotEmpty())
                return PointerPlace::onATip;

            place = PointerPlace::overEditor;
        }

        return place;
    }

    void BrivoxEditor::updateTooltipWindow()
    {
        // Within half a second of a tip hiding, the framework's window shows the next one at once: over the
        // editor, it stays for that long after the pointer has left the last tip.
        constexpr juce::uint32 nextTipAtOnceMs = 500;
        const auto now = juce::Time::getMillisecondCounter();
        const auto place = findPointer();

        if (place == PointerPlace::onATip)
        {
            lastTipUnderPointerMs = now;

            if (tooltipWindow == nullptr)
                makeTooltipWindow();
        }
        else if (tooltipWindow != nullptr && (place == PointerPlace::elsewhere || now - lastTipUnderPointerMs > nextTipAtOnceMs))
        {
            tooltipWindow.reset();
        }
    }

    void BrivoxEditor::makeTooltipWindow()
    {
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 700);

        // The framework makes tooltip windows opaque, but ours has rounded corners: the editor must paint
        // what lies beneath them, or they show whatever the window's buffer held (black).
        tooltipWindow->setOpaque (false);
    }

    bool BrivoxEditor::repaintWhatMoved (int rollNumber, float wild, bool twinOn)
    {
        // Nothing to draw, nothing drawn: each view is repainted only where its picture would now differ from
        // what the last tick showed, so a stopped or frozen host, or silence that keeps arriving, costs no painting.
        // The cards and the dice show the roll as the three parameters give it, WILD bit for bit.
        const bool rollShownChanged = rollNumber != shown.rollNumber || twinOn != shown.twinOn
                                   || std::memcmp (&wild, &shown.wild, sizeof (float)) != 0;

        const auto& scopeChanges = scopeView.update();

        // Traces that have stood still for a few ticks go into the cached image with the scope's frame, so that a
        // window repainted for another reason only blits them; as soon as they move they are painted over it again.
        // Not at once: a host that delivers audio in blocks longer than a tick leaves every other tick still, and
        // each switch renders the cached image again.
        scopeStillTicks = (scopeChanges.wave || scopeChanges.spectrum) ? 0 : std::min (scopeStillTicks + 1, holdTracesAfterStillTicks);
        scopeView.holdTracesInStillLayer (scopeStillTicks >= holdTracesAfterStillTicks);
        bool repainted = scopeChanges.wave || scopeChanges.spectrum || rollShownChanged;

        // Only where the scope's picture changed: the strips of its plots that the lines moved through.
        for (const auto& area : scopeChanges.areas)
            scopeView.repaint (area);

        if (rollShownChanged)
            chainView.repaint();

        const auto roll = makeRoll (rollNumber, wild, twinOn);
        const auto& activity = processorRef.getEffectActivity();

        for (int e = 0; e < numEffects; ++e)
        {
            const auto fraction = brivox::ChainView::barFraction (activity[(size_t) e].load (std::memory_order_relaxed), roll.enabled[(size_t) e]);
            auto& shownFraction = shown.barFractions[(size_t) e];

            if (juce::exactlyEqual (fraction, shownFraction))
                continue;

            shownFraction = fraction;
            repainted = true;

            if (! rollShownChanged)
                chainView.repaint (brivox::ChainView::levelBarBounds (e, chainView.getWidth(), chainView.getHeight())
                                       .getSmallestIntegerContainer().expanded (1));
        }

        // A throw moves on every tick until the dice land; the tick after that draws them at rest.
        const bool diceInTheAir = dice.isThrowing();

        if (rollShownChanged || diceInTheAir || shown.diceInTheAir)
        {
            dice.repaintPaintedArea();   // a die in the air reaches above the view
            repainted = true;
        }

        shown.rollNumber = rollNumber;
        shown.wild = wild;
        shown.twinOn = twinOn;
        shown.diceInTheAir = diceInTheAir;
        return repainted;
    }

    void BrivoxEditor::rollPressed()
    {
        processorRef.throwDice();
        dice.startRoll();
        timerCallback();
    }

    void BrivoxEditor::backPressed()
    {
        processorRef.goBack();
        dice.startRoll();
        timerCallback();
    }
}
