// patches/juce-text-editor-pointer-poll.patch: a text editor keeps a global mouse listener (which keeps the
// desktop polling the pointer) only while clicks outside it dismiss the virtual keyboard, and that setting still
// works: text input is active after a press in the field and not after a press elsewhere.
#include "GuiTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
    /** A press and release of the left button at a point of a window, as the window system tells it. */
    void click (juce::ComponentPeer& window, juce::Point<float> position)
    {
        const auto now = juce::Time::currentTimeMillis();
        window.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, juce::ModifierKeys::leftButtonModifier,
                                 juce::MouseInputSource::defaultPressure, 0.0f, now);
        window.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, {},
                                 juce::MouseInputSource::defaultPressure, 0.0f, now + 1);
    }
}

TEST (TextEditorPointer, ClicksOutsideStillDismissTheKeyboardWhereThatIsAskedFor)
{
    juce::Component window;
    juce::TextEditor field;
    juce::Component elsewhere;
    window.setSize (300, 100);
    field.setBounds (10, 10, 120, 30);
    elsewhere.setBounds (150, 10, 120, 30);
    window.addAndMakeVisible (field);
    window.addAndMakeVisible (elsewhere);
    window.setVisible (true);

    guitest::ToleratedXErrors toleratedXErrors;
    window.addToDesktop (0);
    ASSERT_NE (window.getPeer(), nullptr);
    auto& peer = *window.getPeer();

    // By default a field takes text whatever was pressed last.
    EXPECT_FALSE (field.getClicksOutsideDismissVirtualKeyboard());
    click (peer, { 200.0f, 25.0f });
    EXPECT_TRUE (field.isTextInputActive());

    // Asked for, a press elsewhere ends text input and a press in the field starts it again.
    field.setClicksOutsideDismissVirtualKeyboard (true);
    click (peer, { 200.0f, 25.0f });
    EXPECT_FALSE (field.isTextInputActive());
    click (peer, { 50.0f, 25.0f });
    EXPECT_TRUE (field.isTextInputActive());
    click (peer, { 200.0f, 25.0f });
    EXPECT_FALSE (field.isTextInputActive());

    // Off again, the field takes text again.
    field.setClicksOutsideDismissVirtualKeyboard (false);
    EXPECT_TRUE (field.isTextInputActive());
    window.removeFromDesktop();
}
