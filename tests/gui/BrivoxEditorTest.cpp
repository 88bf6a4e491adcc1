/*
 * Checks the editor through its calls, its controls and the pixels it paints. One fixture puts an
 * editor on a fresh processor; its tests change a parameter or press a control, run the timer
 * callback by hand where the editor has to notice the change, then compare the shown state or a
 * rendered picture. The other fixture poses as a plug-in wrapper with a settings folder of its
 * own. Its tests pump the message queue, because the sign-up panel is closed by a posted message.
 * Fixed coordinates in the expectations belong to the default size of 940 x 700.
 */
#include "gui/BrivoxEditor.h"
#include "gui/ChainView.h"
#include "gui/Palette.h"
#include "EditorControls.h"
#include "GuiTestProcessor.h"
#include "GuiTestSupport.h"
#include "signup/SignUpMarker.h"
#include "signup/SignUpTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace brivox;

namespace
{
    // Builds a left press by hand, so mouseDown can be called without a window on screen. The
    // press position and time equal the event's own, with one click and no drag, so it reads as
    // the start of a plain click.
    juce::MouseEvent pressOn (juce::Component& component)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), { 30.0f, 30.0f }, juce::ModifierKeys::leftButtonModifier,
                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                 &component, &component, now, { 30.0f, 30.0f }, now, 1, false };
    }

    // GoogleTest makes a new fixture for each test, so every test starts from the default
    // parameters (roll 7, wild 0.5, twin on) and an empty roll history.
    class BrivoxEditorTest : public ::testing::Test
    {
    protected:
        // The order of these members matters: the editor is built on the processor and the
        // controls on the editor. They are destroyed in reverse, so nothing outlives what it
        // refers to.
        BrivoxProcessor processor;
        BrivoxEditor editor { processor };
        guitest::EditorControls controls { editor };
    };
}

TEST_F (BrivoxEditorTest, CreateEditorGivesTheBrivoxEditor)
{
    // createEditor hands over ownership. The local pointer deletes this second editor before the
    // fixture's processor goes away.
    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditor());
    EXPECT_NE (dynamic_cast<BrivoxEditor*> (created.get()), nullptr);
    EXPECT_TRUE (processor.hasEditor());
}

TEST_F (BrivoxEditorTest, LayoutAtTheDefaultSize)
{
    EXPECT_EQ (editor.getWidth(), 940);
    EXPECT_EQ (editor.getHeight(), 700);

    // Positions are in editor coordinates. Some follow from others: the BACK button is 130 wide
    // and centred under the 250 wide ROLL button, so it starts at 14 + (250 - 130) / 2 = 74.
    const std::map<juce::String, juce::Rectangle<int>> expected {
        { "headerArea", { 0, 0, 940, 70 } },    { "siteLink", { 0, 672, 940, 28 } },   { "dice", { 14, 80, 250, 98 } },
        { "rollButton", { 14, 180, 250, 32 } }, { "backButton", { 74, 215, 130, 24 } }, { "rollArea", { 274, 80, 170, 160 } },
        { "sayArea", { 448, 80, 478, 160 } },   { "twinButton", { 803, 141, 112, 28 } }, { "wildKnob", { 456, 110, 114, 110 } },
        { "mixKnob", { 570, 110, 114, 110 } },  { "outputKnob", { 684, 110, 116, 110 } }, { "chainView", { 14, 252, 912, 148 } },
        { "scopeView", { 14, 412, 912, 250 } },
    };

    // at() throws for a name the map does not hold, so an area added to layout() needs its
    // rectangle above as well.
    for (const auto& [name, bounds] : controls.layout())
        EXPECT_EQ (bounds, expected.at (name)) << name;

    // The labels share three equal columns of 114, starting 8 inside the say area at 448. The
    // output knob is 116 wide, yet its label keeps to the 114 of its column.
    const auto labels = BrivoxEditor::knobLabelBounds (editor.getSayArea());
    EXPECT_EQ (labels[0], juce::Rectangle<int> (456, 218, 114, 20));
    EXPECT_EQ (labels[1], juce::Rectangle<int> (570, 218, 114, 20));
    EXPECT_EQ (labels[2], juce::Rectangle<int> (684, 218, 114, 20));

    // The three read-out rows are stacked without gaps: 110 + 18 = 128, 128 + 60 = 188. They begin
    // 30 below the top of the area.
    const auto readout = BrivoxEditor::readoutBounds (editor.getReadoutArea());
    EXPECT_EQ (readout[0], juce::Rectangle<int> (274, 110, 170, 18));
    EXPECT_EQ (readout[1], juce::Rectangle<int> (274, 128, 170, 60));
    EXPECT_EQ (readout[2], juce::Rectangle<int> (274, 188, 170, 22));

    // The panel keeps 14 from the right edge (526 + 400 = 926 of 940) and sits centred in the 70
    // high header, with 7 above and below its 56.
    EXPECT_EQ (BrivoxEditor::signUpPanelBounds (editor.getWidth()), juce::Rectangle<int> (526, 7, 400, 56));
}

TEST_F (BrivoxEditorTest, SmallSizesNeverGoNegative)
{
    // The sizes run from nothing at all up to one that is still far below the default, so fixed
    // margins and heights add up to more than there is room for.
    for (const auto& [w, h] : { std::pair<int, int> { 0, 0 }, { 100, 80 }, { 300, 200 }, { 500, 260 } })
    {
        // setSize lays the children out before it returns, so the areas can be read straight away.
        editor.setSize (w, h);
        auto areas = controls.layout();

        // JUCE holds a component's size at zero or more, but the label cells and read-out rows are
        // plain rectangles that can go negative, so they join the list.
        for (const auto& cell : BrivoxEditor::knobLabelBounds (editor.getSayArea()))
            areas.push_back ({ "knob label", cell });

        for (const auto& box : BrivoxEditor::readoutBounds (editor.getReadoutArea()))
            areas.push_back ({ "read-out", box });

        for (const auto& [name, bounds] : areas)
        {
            EXPECT_GE (bounds.getWidth(), 0) << name << " at " << w << " x " << h;
            EXPECT_GE (bounds.getHeight(), 0) << name << " at " << w << " x " << h;
        }

        // An editor of size 0 x 0 has no pixels to render; its layout has still been checked
        // above.
        if (w > 0 && h > 0)
            guitest::savePng (guitest::render (editor), "editor-small-" + juce::String (w) + "x" + juce::String (h));
    }
}

TEST_F (BrivoxEditorTest, ControlsAreSetUp)
{
    EXPECT_EQ (controls.rollButton.getButtonText(), "ROLL");
    EXPECT_EQ (controls.backButton.getButtonText(), "BACK");
    EXPECT_EQ (controls.twinButton.getButtonText(), "TWIN DICE");
    EXPECT_EQ (controls.rollButton.getTooltip(), "Throw the dice: a new set of effects.");
    EXPECT_EQ (controls.backButton.getTooltip(), "Go back to the roll before.");
    EXPECT_EQ (controls.twinButton.getTooltip(), "Switch the second die on or off. Off gives the sound of version 1.");
    EXPECT_EQ (controls.dice.getTooltip(), "Click the dice to roll. Die 1 is the classic six effects, die 2 adds six more.");
    EXPECT_EQ (controls.wildKnob.getTooltip(), "How far each effect goes. It keeps the same roll.");
    EXPECT_EQ (controls.mixKnob.getTooltip(), "Dry to effected.");
    EXPECT_EQ (controls.outputKnob.getTooltip(), "Output level.");

    EXPECT_EQ (controls.rollButton.findColour (juce::TextButton::buttonColourId), neon::Palette::orange);
    EXPECT_EQ (controls.rollButton.findColour (juce::TextButton::textColourOffId), neon::Palette::well);
    EXPECT_EQ (controls.twinButton.findColour (juce::ToggleButton::textColourId), neon::Palette::text);
    EXPECT_EQ (controls.twinButton.findColour (juce::ToggleButton::tickColourId), neon::Palette::orange);
    EXPECT_EQ (controls.siteLink.findColour (juce::HyperlinkButton::textColourId), neon::Palette::teal);
    // There is nothing to go back to until the first roll.
    EXPECT_FALSE (controls.backButton.isEnabled());

    EXPECT_EQ (controls.siteLink.getButtonText(), "Like it? See the other Quenloft plug-ins at quenloft.example.com");
    EXPECT_EQ (controls.siteLink.getURL().toString (true), "https://quenloft.example.com/?ref=brivox");

    ASSERT_NE (dynamic_cast<neon::LookAndFeel*> (&editor.getLookAndFeel()), nullptr);   // the editor's own

    // The three knobs have to look and behave alike, so each gets the same checks.
    for (auto* knob : { &controls.wildKnob, &controls.mixKnob, &controls.outputKnob })
    {
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        // The value box only displays; a value is set by turning the knob.
        EXPECT_FALSE (knob->isTextBoxEditable());
        EXPECT_EQ (knob->getTextBoxWidth(), 78);
        EXPECT_EQ (knob->getTextBoxHeight(), 18);
        // A component without a look-and-feel of its own takes its parent's, so this holds as long
        // as no knob is given a separate one.
        EXPECT_EQ (&knob->getLookAndFeel(), &editor.getLookAndFeel());

        // The value box is the look-and-feel's: muted text on a clear ground.
        auto* valueBox = dynamic_cast<juce::Label*> (knob->getChildComponent (0));
        // A fatal check, because the lines below dereference the label.
        ASSERT_NE (valueBox, nullptr);
        EXPECT_EQ (valueBox->findColour (juce::Label::textColourId), neon::Palette::textMuted);
        // Only the alpha counts here: at 0 the colour's other channels never reach the screen.
        EXPECT_EQ (valueBox->findColour (juce::Label::outlineColourId).getAlpha(), 0);
        EXPECT_EQ (valueBox->findColour (juce::Label::backgroundColourId).getAlpha(), 0);
        EXPECT_FLOAT_EQ (valueBox->getFont().getHeight(), 11.0f);
    }

    // The attachments tie the controls to the parameters both ways; the text is the parameter's own.
    EXPECT_DOUBLE_EQ (controls.wildKnob.getValue(), 0.5);
    // The text is rounded for display: 37.5 % shows as 38 %, and -3.46 dB shows with one decimal
    // as -3.5.
    EXPECT_EQ (controls.wildKnob.getTextFromValue (0.375), "38%");
    EXPECT_EQ (controls.outputKnob.getTextFromValue (-3.46), "-3.5 dB");
    EXPECT_TRUE (controls.twinButton.getToggleState());

    // The synchronous notification makes the slider call its listeners, the attachment among them,
    // before setValue returns. With an asynchronous one the parameter would still hold its old
    // value on the next line.
    controls.mixKnob.setValue (0.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("mix")->load(), 0.25f);
    // The other direction: a JUCE attachment updates its control at once when the parameter
    // changes on the message thread, so no pumping is needed before the check.
    guitest::setParameter (processor, "twin", 0.0f);
    EXPECT_FALSE (controls.twinButton.getToggleState());
}

TEST_F (BrivoxEditorTest, RollAndBackWalkTheHistory)
{
    // Holds every roll in order, with the one from before the first press at index 0. After the
    // loop it has 102 entries and the current roll is rolls[101].
    std::vector<int> rolls { processor.getRollNumber() };

    // One press more than the history can hold, so that the oldest entry has to drop out.
    for (int press = 0; press < 101; ++press)
    {
        editor.rollPressed();
        // A throw never gives the number that is already showing, so each press is a visible
        // change.
        EXPECT_NE (processor.getRollNumber(), rolls.back());
        EXPECT_GE (processor.getRollNumber(), 1);
        EXPECT_LE (processor.getRollNumber(), 9999);
        EXPECT_TRUE (controls.backButton.isEnabled());
        EXPECT_EQ (editor.getShownRollNumber(), processor.getRollNumber());   // the read-out changes at once
        rolls.push_back (processor.getRollNumber());
    }

    // The history holds the rolls before the current one, oldest first, and stops at 100 entries:
    // after 101 presses these are rolls[1] to rolls[100].
    EXPECT_EQ (processor.getRollHistory().size(), 100);
    EXPECT_EQ (processor.getRollHistory().getFirst(), rolls[1]);   // the roll from before the first press is gone

    for (int back = 0; back < 100; ++back)
    {
        EXPECT_TRUE (controls.backButton.isEnabled()) << back;
        editor.backPressed();
        // The first step back gives rolls[100] and the last, with back at 99, gives rolls[1].
        EXPECT_EQ (processor.getRollNumber(), rolls[(size_t) (100 - back)]) << back;
    }

    EXPECT_EQ (processor.getRollNumber(), rolls[1]);
    // Going back takes entries out of the history, so after 100 steps it is empty and the button
    // is disabled again.
    EXPECT_FALSE (processor.canGoBack());
    EXPECT_FALSE (controls.backButton.isEnabled());

    // An emptied history fills again: the new throw stores rolls[1], and one step back returns to
    // it.
    editor.rollPressed();
    EXPECT_TRUE (controls.backButton.isEnabled());
    editor.backPressed();
    EXPECT_EQ (processor.getRollNumber(), rolls[1]);
}

TEST_F (BrivoxEditorTest, FirstTickShowsTheRollWithoutThrowing)
{
    // The roll is set before the second editor exists, as when a window is opened on a session
    // already in use.
    guitest::setParameter (processor, "roll", 1234.0f);
    BrivoxEditor reopened (processor);

    // -1 lies outside the roll range of 1 to 9999, so the first tick always finds a difference and
    // fills in the read-out.
    EXPECT_EQ (reopened.getShownRollNumber(), -1);
    reopened.timerCallback();
    EXPECT_EQ (reopened.getShownRollNumber(), 1234);
    EXPECT_FLOAT_EQ (reopened.getShownWild(), 0.5f);
    // -10000 is the start time of dice that were never thrown. The first tick has to leave it
    // alone, or each opening of the window would look like a new throw.
    EXPECT_EQ (guitest::EditorControls (reopened).dice.getRollStartMs(), -10000.0);
}

TEST_F (BrivoxEditorTest, WildAloneUpdatesTheReadoutButNotTheDice)
{
    // Takes up the starting roll and wild first, so that the ticks below react to the wild value
    // alone.
    editor.timerCallback();

    guitest::setParameter (processor, "wild", 0.5004f);   // within 0.001: nothing to show
    editor.timerCallback();
    // The change of 0.0004 is under the threshold, so the editor keeps the value it showed before;
    // the step to 0.8 is well over it.
    EXPECT_FLOAT_EQ (editor.getShownWild(), 0.5f);

    guitest::setParameter (processor, "wild", 0.8f);
    editor.timerCallback();
    EXPECT_FLOAT_EQ (editor.getShownWild(), 0.8f);
    // The roll and the dice's start time stay as they were, because the same throw is still
    // showing.
    EXPECT_EQ (editor.getShownRollNumber(), 7);
    EXPECT_EQ (controls.dice.getRollStartMs(), -10000.0);
}

TEST_F (BrivoxEditorTest, HostRollChangeThrowsTheDice)
{
    // This first tick is needed: a roll seen for the first time is shown without a throw, so
    // without it the change to 42 would not start the dice.
    editor.timerCallback();
    EXPECT_EQ (controls.dice.getRollStartMs(), -10000.0);

    // Read before the change, so a start time at or after it can only come from the tick below.
    const auto before = juce::Time::getMillisecondCounterHiRes();
    guitest::setParameter (processor, "roll", 42.0f);   // automation or a loaded state
    editor.timerCallback();
    EXPECT_GE (controls.dice.getRollStartMs(), before);
    EXPECT_EQ (editor.getShownRollNumber(), 42);
    EXPECT_FALSE (processor.canGoBack());                // the host's change is not a throw
}

TEST_F (BrivoxEditorTest, PressOnTheDiceRolls)
{
    editor.timerCallback();
    // Goes from the dice view through its callback to the editor, the same way as a user's press.
    controls.dice.mouseDown (pressOn (controls.dice));

    EXPECT_NE (processor.getRollNumber(), 7);
    // The press stores the old roll 7 exactly once, so a single step back undoes it.
    EXPECT_EQ (processor.getRollHistory().size(), 1);
    EXPECT_EQ (processor.getRollHistory().getFirst(), 7);
    EXPECT_GT (controls.dice.getRollStartMs(), 0.0);
}

TEST_F (BrivoxEditorTest, DiceSentence)
{
    // Roll 7 gives 7 % 6 + 1 = 2 for the first die and 7 / 6 % 6 + 1 = 2 for the second. With a
    // single die only the first is named.
    EXPECT_EQ (BrivoxEditor::diceSentence (7, true), "the dice show 2 and 2");
    EXPECT_EQ (BrivoxEditor::diceSentence (7, false), "the dice show 2");
    EXPECT_EQ (BrivoxEditor::diceSentence (36, true), "the dice show 1 and 1");
    EXPECT_EQ (BrivoxEditor::diceSentence (35, true), "the dice show 6 and 6");
    // 9999 % 6 = 3 gives face 4; 9999 / 6 = 1666 and 1666 % 6 = 4 give face 5.
    EXPECT_EQ (BrivoxEditor::diceSentence (9999, true), "the dice show 4 and 5");
}

TEST_F (BrivoxEditorTest, PaintedWindow)
{
    // The same rectangle the layout test expects for the ROLL button.
    const auto roll = juce::Rectangle<int> (14, 180, 250, 32);
    const auto orange = neon::Palette::orange;
    // The ROLL face halfway down: its gradient runs from orange brighter by 0.06 at y 1 to darker by 0.12 at y 31.
    const auto rollFace = orange.brighter (0.06f).interpolatedWith (orange.darker (0.12f), 0.5f);

    // The faces are 2 and 1 for roll 1, 2 and 2 for roll 7, and 4 and 5 for roll 1179.
    for (const int rollNumber : { 1, 7, 1179 })
    {
        for (const bool twin : { true, false })
        {
            guitest::setRollAndTwin (processor, rollNumber, twin);   // no tick: the dice stay at rest
            const auto image = guitest::render (editor);
            const auto what = juce::String (rollNumber) + (twin ? " twin" : " single");
            guitest::savePng (image, "editor-" + juce::String (rollNumber) + (twin ? "-twin" : "-single"));

            // Sampled near the left end, clear of the text in the middle, and 16 down, where the
            // gradient is at its half.
            EXPECT_LE (guitest::distance (image.getPixelAt (roll.getX() + 10, roll.getY() + 16), rollFace), 3) << what;
            // The caption is drawn in the dark well colour. Counting similar pixels around the
            // centre shows that it is there without tying the test to exact glyph shapes.
            EXPECT_GT (guitest::countNear (image, roll.withSizeKeepingCentre (60, 20), neon::Palette::well, 30), 20) << what;

            // The first pip of each die at its centre: dice squares (46, 7) and (136, 7), 68 wide, inside the view at (14, 80).
            for (int die = 0; die < 2; ++die)
            {
                // The second die keeps its face when it is switched off; only its pip colour
                // changes.
                const int face = die == 0 ? brivox::dieOneFace (rollNumber) : brivox::dieTwoFace (rollNumber);
                const auto pip = ! (die == 0 || twin) ? brivox::DicePair::switchedOffPipColour
                                                      : (die == 0 ? brivox::DicePair::dieOnePipColour : brivox::DicePair::dieTwoPipColour);
                const auto px = 14.0f + (die == 0 ? 46.0f : 136.0f) + 68.0f * brivox::DicePair::pipX[(size_t) face - 1][0];
                const auto py = 80.0f + 7.0f + 68.0f * brivox::DicePair::pipY[(size_t) face - 1][0];
                EXPECT_LE (guitest::distance (image.getPixelAt ((int) px, (int) py), pip), 2) << what << " die " << die + 1;
            }

            // Card dots: the effect's colour when on, the outline colour when off.
            const auto chain = makeRoll (rollNumber, processor.getWild(), twin);

            for (int e = 0; e < numEffects; ++e)
            {
                // cardBounds works inside the chain view, which has its corner at (14, 252) in the
                // editor, so the card is moved by that much. The dot's centre is 14 in from the
                // card's corner both ways.
                const auto card = brivox::ChainView::cardBounds (e, 912, 148).translated (14, 252);
                const auto dot = chain.enabled[(size_t) e] ? neon::effectColours[(size_t) e] : neon::Palette::outline;
                EXPECT_LE (guitest::distance (image.getPixelAt (card.getX() + 14, card.getY() + 14), dot), 1) << what << " card " << e;
            }

            // TWIN DICE: the pill is orange when on (knob at its right end), the well colour when off (knob at its left).
            EXPECT_LE (guitest::distance (image.getPixelAt (803 + (twin ? 6 : 20), 141 + 14), twin ? orange : neon::Palette::well), 3) << what;

            // The roll number in large light text, and no output yet: the spectrum area shows no orange.
            EXPECT_GT (guitest::countNear (image, { 274, 128, 170, 60 }, neon::Palette::text, 30), 40) << what;

            // The scan covers 482 x 200 pixels, x 430 to 911 and y 444 to 643, inside the scope
            // view at (14, 412).
            int orangeInSpectrum = 0;

            for (int y = 412 + 32; y < 412 + 232; ++y)
                for (int x = 14 + 416; x < 14 + 898; ++x)
                    orangeInSpectrum += guitest::isOrange (image.getPixelAt (x, y)) ? 1 : 0;

            EXPECT_EQ (orangeInSpectrum, 0) << what;
        }
    }
}

TEST_F (BrivoxEditorTest, SentenceNamesTheSecondFaceOnlyWithTwinDice)
{
    // Both pictures use roll 7, so any difference comes from the twin switch alone.
    guitest::setRollAndTwin (processor, 7, true);
    const auto twin = guitest::render (editor);
    guitest::setRollAndTwin (processor, 7, false);
    const auto single = guitest::render (editor);

    const auto readout = BrivoxEditor::readoutBounds ({ 274, 80, 170, 160 });
    // The row with the roll number has to match pixel for pixel, while the sentence row below
    // loses its \"and 2\".
    EXPECT_EQ (guitest::countChanged (twin, single, readout[1], 0), 0);
    EXPECT_GT (guitest::countChanged (twin, single, readout[2], 20), 10);
}

namespace
{
    /** Processors made as the standalone wrapper makes them, with the marker in a fresh folder. */
    class EditorSignUpTest : public ::testing::Test
    {
    protected:
        // The wrapper type is one static for the whole process. It is set here, before a test body
        // makes its processor, and put back in the destructor so that later tests do not run as a
        // standalone.
        EditorSignUpTest()  { juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone; }
        ~EditorSignUpTest() override
        {
            // Lets messages still queued by the test run now. The members are destroyed after this
            // body, so the settings folder and the environment variable are still in place.
            signUpTest::pumpMessagesFor (20);
            juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
        }

        // Fills in the address and submits it. onClick is called directly because triggerClick
        // would only post the click. The panel must hold a text field and a button, as neither
        // pointer is checked.
        static void type (brivox::EmailGate& panel, const juce::String& text)
        {
            guitest::findChild<juce::TextEditor> (panel)->setText (text);
            guitest::findChild<juce::TextButton> (panel)->onClick();
        }

        /** Whether a new editor of this processor shows the sign-up panel. */
        static bool offersSignUp (BrivoxProcessor& processor)
        {
            // No tick runs before the look, so the panel has to be there as soon as the editor is
            // constructed.
            BrivoxEditor editor (processor);
            return guitest::findChild<brivox::EmailGate> (editor) != nullptr;
        }

        // Declared before the variable that points to it: the path exists when the variable is
        // set, and the variable is restored before the folder goes.
        signUpTest::TemporaryFolder temp;
        signUpTest::ScopedEnvironment configHome { "XDG_CONFIG_HOME", temp.folder.getFullPathName() };
    };
}

TEST_F (EditorSignUpTest, PanelLiesOnTopOfTheHeaderUntilAValidAddressIsStored)
{
    BrivoxProcessor processor;
    ASSERT_FALSE (processor.wasCreatedOutsideWrapper());
    auto editor = std::make_unique<BrivoxEditor> (processor);
    // Searches anew on each call. The panel is deleted during the test, so a stored pointer would
    // dangle.
    const auto panel = [&editor] { return guitest::findChild<brivox::EmailGate> (*editor); };

    ASSERT_NE (panel(), nullptr);
    EXPECT_EQ (panel()->getBounds(), juce::Rectangle<int> (526, 7, 400, 56));
    // Added last, so only always-on-top children (the tooltip window) lie above it.
    const auto& children = editor->getChildren();
    // JUCE paints children in list order, so those after the panel lie above it.
    const int panelIndex = children.indexOf (panel());
    for (int i = panelIndex + 1; i < children.size(); ++i)
        EXPECT_TRUE (children[i]->isAlwaysOnTop()) << i;
    EXPECT_TRUE (panel()->isVisible());

    // An invalid address keeps the panel and the text; every new editor offers it again.
    type (*panel(), "not an address");
    // Gives a wrongly posted close the time to run, so that finding the panel afterwards means
    // something.
    signUpTest::pumpMessagesFor (20);
    ASSERT_NE (panel(), nullptr);
    EXPECT_EQ (guitest::findChild<juce::TextEditor> (*panel())->getText(), "not an address");
    EXPECT_TRUE (offersSignUp (processor));

    // A valid one is stored, the panel goes at once, the timer keeps running.
    type (*panel(), "  ana@quenloft.example.com ");
    // The submit handler belongs to the panel, and the close is posted rather than done inside
    // that handler, so it takes some pumping before the panel is gone.
    ASSERT_TRUE (signUpTest::pumpMessagesUntil ([&] { return panel() == nullptr; }));
    EXPECT_GT (editor->tickIntervalMs(), 0);   // the poll keeps running
    EXPECT_TRUE (processor.getSignUp().hasValidEmail.load());
    EXPECT_TRUE (getSignUpMarkerFile().existsAsFile());
    // The marker holds the address in quotes without the spaces typed around it.
    EXPECT_TRUE (getSignUpMarkerFile().loadFileAsString().contains ("\"ana@quenloft.example.com\""));

    editor->timerCallback();   // the editor still works without its panel

    // Neither this processor's next editor nor a new processor's offers it again.
    EXPECT_FALSE (offersSignUp (processor));
    BrivoxProcessor another;
    EXPECT_FALSE (offersSignUp (another));
}

TEST_F (EditorSignUpTest, ClosingTheWindowWhileThePanelsCloseIsQueuedDestroysNothingTwice)
{
    BrivoxProcessor processor;
    auto editor = std::make_unique<BrivoxEditor> (processor);
    // A plain pointer will do here, since it is not used after the editor is reset.
    auto* panel = guitest::findChild<brivox::EmailGate> (*editor);
    ASSERT_NE (panel, nullptr);

    type (*panel, "ana@quenloft.example.com");
    // Deletes the panel along with the editor while its close message is still waiting. The
    // pumping then delivers that message, which must not touch either of them.
    editor.reset();   // before the posted close has run
    signUpTest::pumpMessagesFor (50);

    // The sign-up state lives in the processor, so the accepted address outlasts the window.
    EXPECT_TRUE (processor.getSignUp().hasValidEmail.load());
}

TEST_F (EditorSignUpTest, NoPanelOutsideAWrapperOrOnceAnAddressIsOnFile)
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
    // The folder is empty at this point, so it is the missing wrapper and not a stored address
    // that keeps the panel away.
    BrivoxProcessor outside;
    EXPECT_TRUE (outside.wasCreatedOutsideWrapper());
    EXPECT_FALSE (offersSignUp (outside));

    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_VST3;
    ASSERT_TRUE (writeSignUpMarker (getSignUpMarkerFile(), "ana@quenloft.example.com", true));
    BrivoxProcessor delivered;
    EXPECT_FALSE (offersSignUp (delivered));

    // Overwrites the valid marker. A file alone is not enough: with an invalid address in it the
    // panel is offered again.
    ASSERT_TRUE (writeSignUpMarker (getSignUpMarkerFile(), "not valid", false));
    BrivoxProcessor invalid;
    EXPECT_TRUE (offersSignUp (invalid));
}
