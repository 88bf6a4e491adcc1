#include "signup/SignUpMarker.h"
#include "signup/SignUpTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace brivox;

using namespace signUpTest;

namespace
{
    struct EmailCase
    {
        const char* address;
        bool valid;
    };

    const EmailCase emailCases[] = {
        // name, one at sign, a domain with a dot that has a character on each side
        { "name@example.com", true },
        { "a@b.c", true },
        { "first.last+news@mail.example.org", true },
        { "  name@example.com  ", true },          // blanks around are trimmed
        { "\tname@example.com\r\n", true },
        { "name@sub.example.co.uk", true },
        { "", false },
        { "   ", false },
        { "@example.com", false },                  // at sign first
        { "name", false },                          // no at sign
        { "name@example", false },                  // no dot after the at sign
        { "name.surname@example", false },          // the only dot is before the at sign
        { "name@.com", false },                     // dot directly after the at sign
        { "name@example.com.", false },             // dot at the end
        { "name@@example.com", false },             // two at signs
        { "a@b@example.com", false },
        { "na me@example.com", false },             // blank inside
        { "name@exa mple.com", false },
        { "name\t@example.com", false },            // tab inside
        { "name,x@example.com", false },
        { "name;x@example.com", false },
        { "<name@example.com", false },
        { "name@example.com>", false },
        { "\"name\"@example.com", false },
    };

    const juce::String expectedMarker (const juce::String& address, bool sent)
    {
        // The framework's multi-line JSON: brace, two-space indented properties in order, brace; CR LF between lines.
        return "{\r\n  \"email\": \"" + address + "\",\r\n  \"sent\": " + (sent ? "true" : "false") + "\r\n}";
    }
}

TEST (IsValidEmail, FollowsThePlausibilityRules)
{
    for (const auto& c : emailCases)
        EXPECT_EQ (isValidEmail (c.address), c.valid) << "address: [" << c.address << "]";
}

class SignUpMarkerWrite : public ::testing::Test
{
protected:
    TemporaryFolder temp;
    juce::File marker = temp.folder.getChildFile ("Quenloft").getChildFile ("Brivox.signup");
};

TEST_F (SignUpMarkerWrite, WritesExactBytesAndCreatesTheFolder)
{
    ASSERT_FALSE (marker.getParentDirectory().exists());

    ASSERT_TRUE (writeSignUpMarker (marker, "name@example.com", false));
    const auto bytes = readBytes (marker);

    EXPECT_EQ (bytesAsText (bytes), expectedMarker ("name@example.com", false));
    ASSERT_GT (bytes.getSize(), 0u);
    EXPECT_EQ (static_cast<const char*> (bytes.getData())[0], '{');   // no byte-order mark

    ASSERT_TRUE (writeSignUpMarker (marker, "name@example.com", true));
    EXPECT_EQ (bytesAsText (readBytes (marker)), expectedMarker ("name@example.com", true));
}

TEST_F (SignUpMarkerWrite, ReplacesTheWholeFile)
{
    ASSERT_TRUE (writeSignUpMarker (marker, "a.much.longer.address@subdomain.example.com", false));
    ASSERT_TRUE (writeSignUpMarker (marker, "a@b.c", true));

    EXPECT_EQ (bytesAsText (readBytes (marker)), expectedMarker ("a@b.c", true));
    EXPECT_EQ (marker.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                                  | juce::File::ignoreHiddenFiles), 1);
}

TEST_F (SignUpMarkerWrite, KeepsNonAsciiAddressesAsUtf8)
{
    ASSERT_TRUE (writeSignUpMarker (marker, juce::String::fromUTF8 ("zo\xc3\xab@example.com"), false));
    const auto bytes = readBytes (marker);

    // "zoë" stays the two bytes C3 AB, not a \u escape.
    static const char expected[] = "{\r\n  \"email\": \"zo\xc3\xab@example.com\",\r\n  \"sent\": false\r\n}";
    EXPECT_EQ (bytes, juce::MemoryBlock (expected, sizeof (expected) - 1));
}

TEST_F (SignUpMarkerWrite, FailsQuietlyWhenItCannotWrite)
{
    // A file where the folder should be: the folder cannot be made.
    const auto blocker = temp.folder.getChildFile ("Quenloft");
    ASSERT_TRUE (blocker.replaceWithText ("in the way"));

    EXPECT_FALSE (writeSignUpMarker (marker, "name@example.com", false));
    EXPECT_EQ (blocker.loadFileAsString(), "in the way");

    EXPECT_FALSE (writeSignUpMarker (juce::File(), "name@example.com", false));
}

TEST_F (SignUpMarkerWrite, CreatesFoldersThatANeighbourIsCreatingAtTheSameMoment)
{
    // Plug-ins of two formats and the standalone program may write their first markers at once; each one
    // must get its folder even when another process creates the same parents at that moment.
    constexpr int writers = 12;

    for (int round = 0; round < 20; ++round)
    {
        const auto shared = temp.folder.getChildFile ("round" + juce::String (round)).getChildFile ("config/deeper");
        std::atomic<int> ready { 0 };
        std::atomic<int> written { 0 };
        std::vector<std::thread> threads;

        for (int i = 0; i < writers; ++i)
        {
            threads.emplace_back ([&, i]
            {
                ++ready;
                while (ready.load() < writers)
                    std::this_thread::yield();

                if (writeSignUpMarker (shared.getChildFile ("Quenloft" + juce::String (i)).getChildFile ("Brivox.signup"),
                                       "name@example.com", false))
                    ++written;
            });
        }

        for (auto& t : threads)
            t.join();

        ASSERT_EQ (written.load(), writers) << "round " << round;
    }
}

#if JUCE_LINUX
TEST (SignUpMarkerFile, LivesInTheXdgConfigFolder)
{
    TemporaryFolder temp;

    {
        const ScopedEnvironment config ("XDG_CONFIG_HOME", temp.folder.getFullPathName());
        EXPECT_EQ (getSignUpMarkerFile(), temp.folder.getChildFile ("Quenloft/Brivox.signup"));
    }

    const auto frameworkFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    {
        // A relative value does not count; the framework's folder (normally ~/.config) is used.
        const ScopedEnvironment config ("XDG_CONFIG_HOME", "relative/folder");
        EXPECT_EQ (getSignUpMarkerFile(), frameworkFolder.getChildFile ("Quenloft/Brivox.signup"));
    }

    {
        const ScopedEnvironment config ("XDG_CONFIG_HOME", "");
        EXPECT_EQ (getSignUpMarkerFile(), frameworkFolder.getChildFile ("Quenloft/Brivox.signup"));
    }
}
#endif
