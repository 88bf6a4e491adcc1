#include "gui/GuiTestSupport.h"
#include "signup/EmailGate.h"
#include "signup/SignUpMarker.h"
#include "signup/SignUpTestSupport.h"

#include <gtest/gtest.h>

using namespace brivox;

using namespace signUpTest;

namespace
{
    using guitest::findChild;

    juce::Rectangle<int> rect (int x, int y, int w, int h) { return { x, y, w, h }; }
}

/** A panel on a sign-up state whose marker lives in a temporary folder; nothing is sent. */
class EmailGateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gate.setSize (400, 56);
        prompt = findChild<juce::Label> (gate);
        field = findChild<juce::TextEditor> (gate);
        button = findChild<juce::TextButton> (gate);
        ASSERT_NE (prompt, nullptr);
        ASSERT_NE (field, nullptr);
        ASSERT_NE (button, nullptr);
    }

    // A close that a test left queued must not run against the next test's fixture.
    void TearDown() override { pumpMessagesFor (20); }

    TemporaryFolder temp;
    juce::File marker = temp.folder.getChildFile ("Quenloft/Brivox.signup");
    SignUpState state { marker };
    int closeCalls = 0;
    brivox::EmailGate gate { state, [this] { ++closeCalls; } };
    juce::Label* prompt = nullptr;
    juce::TextEditor* field = nullptr;
    juce::TextButton* button = nullptr;
};

TEST_F (EmailGateTest, StartsWithPromptEmptyFieldAndSend)
{
    EXPECT_EQ (prompt->getText(), "Your email, for news about new plug-ins (optional):");
    EXPECT_EQ (prompt->getFont().getHeight(), 11.5f);
    EXPECT_EQ (prompt->findColour (juce::Label::textColourId), juce::Colour (0xccffffff));   // white at alpha 0.8 (204)
    EXPECT_EQ (prompt->getJustificationType(), juce::Justification::centredLeft);

    EXPECT_TRUE (field->isEmpty());
    EXPECT_FALSE (field->isMultiLine());
    EXPECT_EQ (field->getTextToShowWhenEmpty(), "you@example.com");
    EXPECT_EQ (field->getFont().getHeight(), 15.0f);
    EXPECT_EQ (field->findColour (juce::TextEditor::backgroundColourId), juce::Colour (0xff10151c));
    EXPECT_EQ (field->findColour (juce::TextEditor::textColourId), juce::Colour (0xffffffff));
    EXPECT_EQ (field->findColour (juce::TextEditor::outlineColourId), juce::Colour (0xff46536a));

    EXPECT_EQ (button->getButtonText(), "Send");
    EXPECT_EQ (button->findColour (juce::TextButton::buttonColourId), juce::Colour (0xff4c8ad6));

    for (auto* child : gate.getChildren())
        EXPECT_TRUE (child->isVisible());
}

TEST_F (EmailGateTest, LayoutFollowsThePanelSize)
{
    struct LayoutCase
    {
        int width, height;
        juce::Rectangle<int> prompt, field, button;
    };

    // Worked out from the layout rule: inner area (8, 5, W - 16, H - 10), prompt row 16, gap 2,
    // button 70 wide at the right, field up to 6 pixels before it; everything clamped at zero.
    const LayoutCase cases[] = {
        { 400, 56, rect (8, 5, 384, 16), rect (8, 23, 308, 28), rect (322, 23, 70, 28) },
        { 100, 30, rect (8, 5, 84, 16), rect (8, 23, 8, 2), rect (22, 23, 70, 2) },
        { 80, 26, rect (8, 5, 64, 16), rect (8, 21, 0, 0), rect (8, 21, 64, 0) },
        { 60, 17, rect (8, 5, 44, 7), rect (8, 12, 0, 0), rect (8, 12, 44, 0) },
        { 10, 8, rect (8, 5, 0, 0), rect (8, 5, 0, 0), rect (8, 5, 0, 0) },
    };

    for (const auto& c : cases)
    {
        gate.setSize (c.width, c.height);
        EXPECT_EQ (prompt->getBounds(), c.prompt) << c.width << " x " << c.height;
        EXPECT_EQ (field->getBounds(), c.field) << c.width << " x " << c.height;
        EXPECT_EQ (button->getBounds(), c.button) << c.width << " x " << c.height;
    }
}

TEST_F (EmailGateTest, InvalidAddressShowsTheErrorAndKeepsTheText)
{
    field->setText ("name@example");
    button->onClick();

    EXPECT_EQ (prompt->getText(), "That does not look like an email address.");
    EXPECT_EQ (prompt->getFont().getHeight(), 11.5f);
    EXPECT_EQ (field->getText(), "name@example");
    EXPECT_FALSE (state.hasValidEmail.load());
    EXPECT_FALSE (marker.exists());

    pumpMessagesFor (50);
    EXPECT_EQ (closeCalls, 0);

    // A valid address afterwards still goes through; the prompt is not changed back.
    field->setText ("name@example.com");
    button->onClick();
    EXPECT_TRUE (state.hasValidEmail.load());
    EXPECT_EQ (prompt->getText(), "That does not look like an email address.");
}

TEST_F (EmailGateTest, ValidAddressIsStoredAndClosesAfterTheHandler)
{
    field->setText ("  name@example.com ");
    button->onClick();

    // Stored at once, closed only once the message loop runs again.
    EXPECT_TRUE (state.hasValidEmail.load());
    EXPECT_EQ (state.email, "name@example.com");
    EXPECT_EQ (bytesAsText (readBytes (marker)), "{\r\n  \"email\": \"name@example.com\",\r\n  \"sent\": false\r\n}");
    EXPECT_EQ (closeCalls, 0);

    EXPECT_TRUE (pumpMessagesUntil ([this] { return closeCalls > 0; }));

    // A second press before the owner removed the panel posts nothing more.
    button->onClick();
    pumpMessagesFor (50);
    EXPECT_EQ (closeCalls, 1);
}

TEST_F (EmailGateTest, ReturnKeyActsLikeSend)
{
    field->setText ("not an address");
    EXPECT_TRUE (field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (pumpMessagesUntil ([this] { return prompt->getText() != brivox::EmailGate::promptText; }));
    EXPECT_EQ (prompt->getText(), "That does not look like an email address.");
    EXPECT_EQ (field->getText(), "not an address");

    field->setText ("name@example.com");
    EXPECT_TRUE (field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (pumpMessagesUntil ([this] { return closeCalls > 0; }));
    EXPECT_TRUE (state.hasValidEmail.load());
    EXPECT_TRUE (marker.existsAsFile());
}

TEST_F (EmailGateTest, OwnerCanDestroyThePanelFromOnClose)
{
    std::unique_ptr<brivox::EmailGate> owned;
    owned = std::make_unique<brivox::EmailGate> (state, [&owned] { owned.reset(); });
    owned->setSize (400, 56);

    auto* ownedField = findChild<juce::TextEditor> (*owned);
    auto* ownedButton = findChild<juce::TextButton> (*owned);
    ASSERT_NE (ownedField, nullptr);
    ASSERT_NE (ownedButton, nullptr);

    ownedField->setText ("name@example.com");
    ownedButton->onClick();
    ASSERT_NE (owned, nullptr);   // still alive while its handler runs

    EXPECT_TRUE (pumpMessagesUntil ([&owned] { return owned == nullptr; }));
}

TEST_F (EmailGateTest, PaintsARoundedPanelWithAFaintRim)
{
    const auto image = gate.createComponentSnapshot (gate.getLocalBounds(), true, 1.0f);

    const auto outputFolder = juce::File (BRIVOX_TEST_OUTPUT_DIR).getChildFile ("signup");
    outputFolder.createDirectory();
    juce::PNGImageFormat png;

    if (auto out = outputFolder.getChildFile ("EmailGate.png").createOutputStream())
    {
        out->setPosition (0);
        out->truncate();
        png.writeImageToStream (image, *out);
    }

    // Inside, left of the field: the panel fill 0xff232c38.
    EXPECT_EQ (image.getPixelAt (4, 30), juce::Colour (0xff232c38));

    // The one-pixel rim at x = 0.5: white at alpha 31 over the fill, 0x23 + (255 - 0x23) * 31 / 255 = 61.7 for red.
    const auto rim = image.getPixelAt (0, 30);
    EXPECT_NEAR (rim.getRed(), 35 + (255 - 35) * 31 / 255.0, 2.0);
    EXPECT_NEAR (rim.getGreen(), 44 + (255 - 44) * 31 / 255.0, 2.0);
    EXPECT_NEAR (rim.getBlue(), 56 + (255 - 56) * 31 / 255.0, 2.0);
    EXPECT_EQ (rim.getAlpha(), 255);

    // The corner lies outside the radius-8 rounding.
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 64);
}
