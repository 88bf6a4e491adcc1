/*
 * Runs the sign-up panel from typing to hand-over. Return in the field and a click on the button
 * both lead to trySend, which either turns the prompt into an error line or passes the text to the
 * sign-up state and posts the close handler. The submitted flag is set once and never cleared, so
 * one panel hands over at most one address.
 */
#include "signup/EmailGate.h"

#include "gui/Palette.h"
#include "signup/SignUpMarker.h"

namespace brivox
{
    namespace
    {
        const juce::Colour panelFill { 0xff232c38 };
        const juce::Colour placeholderColour { 0xff808080 };

        juce::Font promptFont()
        {
            // The look-and-feel's default sans-serif face, regular.
            return juce::Font (juce::FontOptions (11.5f));
        }
    }

    // The state is held by reference and must outlive the panel. The handlers capture this, which
    // holds because the field and the button are members and die with the panel.
    EmailGate::EmailGate (SignUpState& signUpState, std::function<void()> closeHandler)
        : state (signUpState),
          onClose (std::move (closeHandler))
    {
        prompt.setText (promptText, juce::dontSendNotification);
        prompt.setFont (promptFont());
        prompt.setJustificationType (juce::Justification::centredLeft);
        prompt.setColour (juce::Label::textColourId, neon::Palette::white.withAlpha (0.8f));

        emailField.setMultiLine (false);
        emailField.setFont (juce::Font (juce::FontOptions (15.0f)));
        emailField.setTextToShowWhenEmpty (placeholderText, placeholderColour);
        emailField.setColour (juce::TextEditor::backgroundColourId, neon::Palette::well);
        emailField.setColour (juce::TextEditor::textColourId, neon::Palette::white);
        emailField.setColour (juce::TextEditor::outlineColourId, neon::Palette::outline);
        emailField.onReturnKey = [this] { trySend(); };
        emailField.onEscapeKey = [this] { emailField.giveAwayKeyboardFocus(); };

        sendButton.setColour (juce::TextButton::buttonColourId, neon::Palette::blue);
        sendButton.onClick = [this] { trySend(); };

        // Only a click in the field gives it the keys; a press on the panel or on "Send" leaves them with the host.
        setMouseClickGrabsKeyboardFocus (false);
        sendButton.setMouseClickGrabsKeyboardFocus (false);

        addAndMakeVisible (prompt);
        addAndMakeVisible (emailField);
        addAndMakeVisible (sendButton);
    }

    EmailGate::~EmailGate() = default;

    void EmailGate::trySend()
    {
        // A second Return before the owner has closed the panel must not post the address twice.
        if (submitted)
            return;

        const auto text = emailField.getText();

        if (! isValidEmail (text))
        {
            // Nothing puts the prompt text back, so the error line stays while the user corrects
            // the address; submitted is still false, so the next try is checked afresh.
            prompt.setText (errorText, juce::dontSendNotification);
            return;
        }

        // Set before submit, so a trySend entered while submit runs returns at once.
        submitted = true;
        state.submit (text);

        // Posted, not called: the owner destroys this panel, which must not happen inside its own handler.
        if (onClose)
            juce::MessageManager::callAsync (onClose);
    }

    void EmailGate::paint (juce::Graphics& g)
    {
        const auto width = (float) getWidth();
        const auto height = (float) getHeight();

        g.setColour (panelFill);
        g.fillRoundedRectangle (0.0f, 0.0f, width, height, 8.0f);

        g.setColour (neon::Palette::white.withAlpha (0.12f));
        // Inset by half a pixel so that the 1-pixel stroke, centred on its path, fills the edge
        // pixels from 0 to 1.
        g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (width - 1.0f, 0.0f), juce::jmax (height - 1.0f, 0.0f), 8.0f, 1.0f);
    }

    void EmailGate::resized()
    {
        // Margins are 8 at the sides and 5 above and below. At 300 x 50 the prompt is 284 x 16,
        // the row starts at y 23 and is 22 high, the button starts at x 222 and the field is 208
        // wide.
        const int innerWidth = juce::jmax (getWidth() - 16, 0);
        const int innerHeight = juce::jmax (getHeight() - 10, 0);

        const int promptHeight = juce::jmin (16, innerHeight);
        prompt.setBounds (8, 5, innerWidth, promptHeight);

        // In a low panel the prompt takes its height first, then the gap, and the row shrinks to
        // 0.
        const int rest = innerHeight - promptHeight;
        const int gap = juce::jmin (2, rest);
        const int rowY = 5 + promptHeight + gap;
        const int rowHeight = rest - gap;

        const int buttonWidth = juce::jmin (70, innerWidth);
        sendButton.setBounds (8 + innerWidth - buttonWidth, rowY, buttonWidth, rowHeight);

        // The gap gives way before the width can turn negative: an inner width of 72 leaves 2
        // beside the button, all of it gap.
        const int fieldWidth = (innerWidth - buttonWidth) - juce::jmin (6, innerWidth - buttonWidth);
        emailField.setBounds (8, rowY, fieldWidth, rowHeight);
    }
}
