#pragma once

#include "signup/SignUpState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brivox
{
    /** The optional news sign-up panel: a prompt, an address field and "Send".

        A valid address is handed to the processor's sign-up state, and then onClose is posted to the
        message thread, so the owner can destroy the panel after this panel's own handler has returned.
        An invalid one turns the prompt into an error line and keeps the typed text.
        The field takes the keys only when it is clicked, and Escape gives them back.
    */
    class EmailGate : public juce::Component
    {
    public:
        EmailGate (SignUpState& signUpState, std::function<void()> closeHandler);
        ~EmailGate() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

        static constexpr const char* promptText = "Your email, for news about new plug-ins (optional):";
        static constexpr const char* errorText = "That does not look like an email address.";
        static constexpr const char* placeholderText = "you@example.com";

        SignUpState& state;
        std::function<void()> onClose;

    private:
        void trySend();

        juce::Label prompt;
        juce::TextEditor emailField;
        juce::TextButton sendButton { "Send" };
        bool submitted = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmailGate)
    };
}
