// The editor and the host share the keyboard: keys belong to the host unless the user clicked the e-mail
// field. These tests put the editor on a desktop window and drive it through the window's own mouse and
// key handling, the way the window system does.
#include "GuiTestProcessor.h"
#include "GuiTestSupport.h"
#include "plugin/BrivoxProcessor.h"
#include "gui/BrivoxEditor.h"
#include "gui/ChainView.h"
#include "gui/DicePair.h"
#include "gui/ScopeView.h"
#include "signup/EmailGate.h"
#include "signup/SignUpTestSupport.h"

#include <gtest/gtest.h>

using namespace brivox;

namespace
{
    using guitest::ToleratedXErrors;

    template <typename ComponentType>
    std::vector<ComponentType*> findAll (juce::Component& parent)
    {
        std::vector<ComponentType*> found;

        for (auto* child : parent.getChildren())
            if (auto* typed = dynamic_cast<ComponentType*> (child))
                found.push_back (typed);

        return found;
    }

    template <typename ComponentType>
    ComponentType* findChild (juce::Component& parent)
    {
        const auto all = findAll<ComponentType> (parent);
        return all.empty() ? nullptr : all.front();
    }

    const juce::KeyPress returnKey { juce::KeyPress::returnKey };
    const juce::KeyPress spaceKey { juce::KeyPress::spaceKey, {}, ' ' };
    const juce::KeyPress escapeKey { juce::KeyPress::escapeKey };
    const juce::KeyPress letterA { 'a', {}, 'a' };

    /** An editor in a window of its own, with the sign-up panel offered or not. */
    class EditorKeyboardTest : public ::testing::TestWithParam<bool>
    {
    protected:
        EditorKeyboardTest()
        {
            // The panel is offered only inside a wrapper; outside one the editor has none.
            juce::PluginHostType::jucePlugInClientCurrentWrapperType = withPanel() ? juce::AudioProcessor::wrapperType_Standalone
                                                                                   : juce::AudioProcessor::wrapperType_Undefined;
            processor = std::make_unique<BrivoxProcessor>();
            editor = std::make_unique<BrivoxEditor> (*processor);

            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
            editor->toFront (true);
            signUpTest::pumpMessagesUntil ([this] { return editor->getPeer() != nullptr && editor->getPeer()->isFocused(); });
        }

        ~EditorKeyboardTest() override
        {
            editor.reset();
            signUpTest::pumpMessagesFor (20);
            juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
        }

        bool withPanel() const { return GetParam(); }

        juce::ComponentPeer& peer() { return *editor->getPeer(); }

        /** A press and release of the left button at a point of the editor, through the window. */
        void click (juce::Point<int> at)
        {
            press (at);
            release (at);
        }

        void press (juce::Point<int> at)
        {
            peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(),
                                     juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                                     0.0f, nextEventTime());
        }

        void dragTo (juce::Point<int> at)
        {
            press (at);   // the button is still held: a move with it down is a drag
        }

        void release (juce::Point<int> at)
        {
            peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), {},
                                     juce::MouseInputSource::defaultPressure, 0.0f, nextEventTime());
        }

        /** The key as the window hands it on; true if something in the editor used it. */
        bool key (const juce::KeyPress& k)
        {
            return peer().handleKeyPress (k);
        }

        /** The focused component if it lies in the editor. */
        juce::Component* focusInEditor() const
        {
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            return focused != nullptr && (focused == editor.get() || editor->isParentOf (focused)) ? focused : nullptr;
        }

        brivox::EmailGate* panel() { return findChild<brivox::EmailGate> (*editor); }
        juce::TextEditor* field() { return panel() != nullptr ? findChild<juce::TextEditor> (*panel()) : nullptr; }
        juce::Label* prompt() { return panel() != nullptr ? findChild<juce::Label> (*panel()) : nullptr; }

        juce::Point<int> centreOf (juce::Component& c) const
        {
            return editor->getLocalArea (c.getParentComponent(), c.getBounds()).getCentre();
        }

        float twin() const { return processor->parameters.getRawParameterValue ("twin")->load(); }

        ToleratedXErrors toleratedXErrors;
        signUpTest::TemporaryFolder temp;
        signUpTest::ScopedEnvironment configHome { "XDG_CONFIG_HOME", temp.folder.getFullPathName() };
        std::unique_ptr<BrivoxProcessor> processor;
        std::unique_ptr<BrivoxEditor> editor;

    private:
        juce::int64 nextEventTime()
        {
            // Far enough apart that two clicks never count as a double click.
            return eventTime += 1000;
        }

        juce::int64 eventTime = juce::Time::currentTimeMillis();
    };
}

TEST_P (EditorKeyboardTest, APressOutsideTheFieldLeavesTheKeysWithTheHost)
{
    ASSERT_TRUE (peer().isFocused());
    ASSERT_EQ (panel() != nullptr, withPanel());

    const auto knobs = findAll<juce::Slider> (*editor);
    ASSERT_EQ (knobs.size(), 3u);
    auto* wild = knobs[0];
    auto* valueBox = wild->getChildComponent (0);
    ASSERT_NE (valueBox, nullptr);
    auto* chain = findChild<brivox::ChainView> (*editor);
    auto* dice = findChild<brivox::DicePair> (*editor);
    auto* scope = findChild<brivox::ScopeView> (*editor);
    ASSERT_TRUE (chain != nullptr && dice != nullptr && scope != nullptr);

    struct Target { const char* name; juce::Point<int> at; };
    const Target targets[] {
        { "WILD knob", centreOf (*wild) },
        { "MIX knob", centreOf (*knobs[1]) },
        { "WILD value box", centreOf (*valueBox) },
        { "first card", centreOf (*chain) - juce::Point<int> (chain->getWidth() / 2 - 40, 0) },
        { "a middle card", centreOf (*chain) },
        { "dice", centreOf (*dice) },
        { "scope", centreOf (*scope) },
        { "background below the dice buttons", { 140, 245 } },
        { "header", { 300, 30 } },
        { "Your say panel", { 470, 95 } },
    };

    for (const auto& target : targets)
    {
        SCOPED_TRACE (target.name);
        click (target.at);   // the dice throw on it: what counts is what the keys do after it
        EXPECT_EQ (focusInEditor(), nullptr);

        const auto twinBefore = twin();
        const auto rollBefore = processor->getRollNumber();

        for (const auto& k : { returnKey, spaceKey, spaceKey, returnKey, letterA })
            EXPECT_FALSE (key (k)) << k.getTextDescription();

        signUpTest::pumpMessagesFor (20);
        EXPECT_EQ (twin(), twinBefore);
        EXPECT_EQ (processor->getRollNumber(), rollBefore);

        if (withPanel())
        {
            EXPECT_TRUE (field()->isEmpty());
            EXPECT_EQ (prompt()->getText(), juce::String (brivox::EmailGate::promptText));
        }
    }
}

TEST_P (EditorKeyboardTest, DraggingWildThenTransportKeysLeavesThePanelAlone)
{
    auto* wild = findAll<juce::Slider> (*editor).at (0);
    const auto from = centreOf (*wild);
    const auto wildBefore = processor->getWild();

    press (from);
    for (int step = 1; step <= 5; ++step)
        dragTo (from - juce::Point<int> (0, 10 * step));
    release (from - juce::Point<int> (0, 50));

    EXPECT_GT (processor->getWild(), wildBefore);   // the drag itself works
    EXPECT_EQ (focusInEditor(), nullptr);

    for (const auto& k : { spaceKey, spaceKey, returnKey })
        EXPECT_FALSE (key (k)) << k.getTextDescription();

    signUpTest::pumpMessagesFor (20);

    if (withPanel())
    {
        EXPECT_EQ (prompt()->getText(), juce::String (brivox::EmailGate::promptText));
        EXPECT_TRUE (field()->isEmpty());
    }
}

TEST_P (EditorKeyboardTest, ButtonsActOnClicksAndNotOnKeys)
{
    auto* twinButton = findChild<juce::ToggleButton> (*editor);
    ASSERT_NE (twinButton, nullptr);
    juce::TextButton* roll = nullptr;

    for (auto* button : findAll<juce::TextButton> (*editor))
        if (button->getButtonText() == "ROLL")
            roll = button;

    ASSERT_NE (roll, nullptr);

    // A click on the switch switches once; the keys after it do not switch again.
    const auto twinBefore = twin();
    click (centreOf (*twinButton));
    signUpTest::pumpMessagesFor (20);
    EXPECT_NE (twin(), twinBefore);
    EXPECT_EQ (focusInEditor(), nullptr);
    const auto twinAfterClick = twin();

    for (const auto& k : { returnKey, spaceKey })
        EXPECT_FALSE (key (k)) << k.getTextDescription();

    signUpTest::pumpMessagesFor (20);
    EXPECT_EQ (twin(), twinAfterClick);

    // A click on ROLL throws once; Return does not throw again.
    const auto rollBefore = processor->getRollNumber();
    click (centreOf (*roll));
    signUpTest::pumpMessagesFor (20);
    const auto rolled = processor->getRollNumber();
    EXPECT_NE (rolled, rollBefore);
    EXPECT_EQ (focusInEditor(), nullptr);
    EXPECT_FALSE (key (returnKey));
    signUpTest::pumpMessagesFor (20);
    EXPECT_EQ (processor->getRollNumber(), rolled);
    EXPECT_EQ (processor->getRollHistory().size(), 1);
}

TEST_P (EditorKeyboardTest, TheWindowGainingFocusGivesTheKeysToNoControl)
{
    // What the window does when it is activated: it asks its content for a control to take the keys.
    editor->grabKeyboardFocus();
    EXPECT_EQ (focusInEditor(), nullptr);
    EXPECT_FALSE (key (returnKey));

    peer().handleFocusLoss();
    peer().handleFocusGain();
    EXPECT_EQ (focusInEditor(), nullptr);
    EXPECT_FALSE (key (spaceKey));
}

/** The same window, always with the sign-up panel. */
class SignUpFieldKeyboardTest : public EditorKeyboardTest {};

TEST_P (SignUpFieldKeyboardTest, TheFieldTakesTheKeysOnlyWhenClickedAndGivesThemBack)
{
    ASSERT_NE (panel(), nullptr);
    ASSERT_TRUE (peer().isFocused());
    auto* emailField = field();
    const auto fieldCentre = centreOf (*emailField);
    auto* sendButton = findChild<juce::TextButton> (*panel());
    ASSERT_NE (sendButton, nullptr);

    // A press on the panel's own ground, its prompt or "Send" does not put the keys in the field.
    for (const auto at : { editor->getLocalArea (panel(), juce::Rectangle<int> (2, 2, 2, 2)).getCentre(), centreOf (*prompt()) })
    {
        click (at);
        EXPECT_EQ (focusInEditor(), nullptr);
    }

    // Clicked, the field takes the keys: typing and Return work as always (an invalid address shows the error).
    click (fieldCentre);
    EXPECT_EQ (focusInEditor(), emailField);

    for (const char c : juce::String ("ana@"))
        EXPECT_TRUE (key (juce::KeyPress (c, {}, (juce::juce_wchar) c)));

    EXPECT_TRUE (key (spaceKey));
    EXPECT_EQ (emailField->getText(), "ana@ ");
    EXPECT_TRUE (key (returnKey));
    ASSERT_TRUE (signUpTest::pumpMessagesUntil ([this] { return prompt()->getText() != brivox::EmailGate::promptText; }));
    EXPECT_EQ (prompt()->getText(), juce::String (brivox::EmailGate::errorText));

    // Escape gives the keys back; the text stays.
    EXPECT_TRUE (key (escapeKey));
    ASSERT_TRUE (signUpTest::pumpMessagesUntil ([this] { return focusInEditor() == nullptr; }));
    EXPECT_FALSE (key (letterA));
    EXPECT_EQ (emailField->getText(), "ana@ ");

    // So does a press anywhere else in the editor: on a card, on a knob, on "Send".
    const juce::Point<int> elsewhere[] { centreOf (*findChild<brivox::ChainView> (*editor)),
                                         centreOf (*findAll<juce::Slider> (*editor).at (2)),
                                         { 300, 30 } };

    for (const auto at : elsewhere)
    {
        click (fieldCentre);
        ASSERT_EQ (focusInEditor(), emailField);
        click (at);
        EXPECT_EQ (focusInEditor(), nullptr);
        EXPECT_FALSE (key (letterA));
    }

    click (fieldCentre);
    ASSERT_EQ (focusInEditor(), emailField);
    emailField->setText ("ana@quenloft");   // invalid: the panel stays
    click (centreOf (*sendButton));
    EXPECT_EQ (focusInEditor(), nullptr);
    EXPECT_FALSE (key (returnKey));
    EXPECT_EQ (emailField->getText(), "ana@quenloft");

    // A valid address sent with Return closes the panel; the keys go back to the host, not to a control.
    click (fieldCentre);
    ASSERT_EQ (focusInEditor(), emailField);

    for (const char c : juce::String (".example.com"))
        EXPECT_TRUE (key (juce::KeyPress (c, {}, (juce::juce_wchar) c)));

    EXPECT_TRUE (key (returnKey));
    ASSERT_TRUE (signUpTest::pumpMessagesUntil ([this] { return panel() == nullptr; }));
    EXPECT_TRUE (processor->getSignUp().hasValidEmail.load());
    EXPECT_EQ (focusInEditor(), nullptr);
    EXPECT_FALSE (key (returnKey));
    EXPECT_FALSE (key (spaceKey));
}

INSTANTIATE_TEST_SUITE_P (WithAndWithoutSignUp, EditorKeyboardTest, ::testing::Bool(),
                          [] (const ::testing::TestParamInfo<bool>& info) { return info.param ? "SignUpPanel" : "NoPanel"; });

INSTANTIATE_TEST_SUITE_P (WithSignUp, SignUpFieldKeyboardTest, ::testing::Values (true),
                          [] (const ::testing::TestParamInfo<bool>&) { return "SignUpPanel"; });
