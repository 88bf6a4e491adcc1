/*
 * Checks the rules that decide where a sign-up request may go, which headers and JSON body it
 * carries, and which redirects may be followed. Most checks are table-driven: each row is turned
 * into a relay or passed to a static function, and the answer is compared with the row's expected
 * value. No request is sent; only the decisions and the text are examined. The sending policy is
 * process-wide state shared by the tests, so a test that needs another policy raises it through a
 * scoped object that puts it back to "never".
 */
#include "signup/SignUpRelay.h"
#include "signup/SignUpRequest.h"
#include "signup/SignUpTestSupport.h"

#include <gtest/gtest.h>

using namespace brivox;

using namespace signUpTest;

namespace
{
    /** Sets the policy for one scope; the test program's own is "never". */
    struct ScopedPolicy
    {
        // The policy is static, not part of a relay, so this affects relays that already exist as
        // well as new ones.
        explicit ScopedPolicy (SignUpRelay::Policy policy) { SignUpRelay::setPolicy (policy); }
        // Goes back to "never", not to the policy that was in force before, so scopes must not be
        // nested: after an inner one ends, the outer one's policy would be gone too.
        ~ScopedPolicy() { SignUpRelay::setPolicy (SignUpRelay::Policy::never); }
    };

    // One endpoint and the expected answer under two policies. "never" has no column because it
    // must refuse every row.
    struct EndpointCase
    {
        const char* endpoint;
        bool anywhere;       // permitted under Policy::anywhere
        bool loopbackOnly;   // permitted under Policy::loopbackOnly
    };

    const EndpointCase endpointCases[] = {
        { "https://forms.example.com/ajax/hello@quenloft.example.com", true, false },
        { "HTTPS://forms.example.com/ajax/hello@quenloft.example.com", true, false },
        { "https://forms.example.com:8443/ajax/x", true, false },
        { "http://forms.example.com/ajax/hello@quenloft.example.com", false, false },   // plain HTTP off the machine
        { "http://192.168.1.10/ajax/x", false, false },
        { "http://128.0.0.1/ajax/x", false, false },
        { "http://127.0.0.1:8080/ajax/hello@quenloft.example.com", true, true },
        { "http://127.45.6.7/ajax/x", true, true },
        { "http://localhost:1234/ajax/x", true, true },
        { "http://LOCALHOST:1234/ajax/x", true, true },
        { "http://[::1]:1234/ajax/x", true, true },
        { "https://127.0.0.1:8443/ajax/x", true, true },
        // forms another parser could read as a different host are refused outright
        { "http://127.0.0.1@forms.example.com/ajax/x", false, false },
        { "http://127.0.0.1.example.com/ajax/x", false, false },
        { "http://0x7f000001/ajax/x", false, false },
        { "http://127.1/ajax/x", false, false },
        { "http://127.0.0.01/ajax/x", false, false },
        { "http://127.0.0.1:80x/ajax/x", false, false },
        { "https://user@forms.example.com/ajax/x", false, false },
        { "https://forms.example.com\\@evil.example/ajax/x", false, false },
        { "https://forms.example.com /ajax/x", false, false },
        { "https://forms.example.com\r\nX-Extra: 1/ajax/x", false, false },
        { "https://forms.example%2ecom/ajax/x", false, false },
        { "ftp://127.0.0.1/ajax/x", false, false },
        { "file:///etc/passwd", false, false },
        { "https://", false, false },
        { "", false, false },
    };

    SignUpRelay relayWithEndpoint (const juce::String& endpoint)
    {
        return relayAt (endpoint);
    }
}

// Checks the shape of the built-in addresses rather than their exact text, so a build with other
// addresses still passes, but the two timeouts are compared exactly and must be changed here
// together with the settings.
TEST (SignUpRelay, BuildSettingsAreAnHttpsEndpointAndAWebSite)
{
    const auto relay = SignUpRelay::fromBuild();

    EXPECT_TRUE (relay.endpoint.startsWith ("https://")) << relay.endpoint;
    EXPECT_TRUE (relay.endpoint.contains ("/ajax/")) << relay.endpoint;
    EXPECT_TRUE (relay.siteUrl.startsWith ("https://")) << relay.siteUrl;
    EXPECT_EQ (relay.connectionTimeoutMs, 120000);
    EXPECT_EQ (relay.totalTimeoutMs, 30000);

    // Needed because isPermitted() refuses everything under the test program's own policy, however
    // good the addresses are.
    const ScopedPolicy policy (SignUpRelay::Policy::anywhere);
    EXPECT_TRUE (relay.isPermitted());
}

TEST (SignUpRelay, HeadersAreTheFourLinesInOrder)
{
    // Three spellings of one site must give the same headers: a missing slash, a trailing slash
    // and a path all reduce to the scheme and host. The origin then has no slash at the end and
    // the referer has exactly one.
    for (const auto* site : { "https://quenloft.example.com", "https://quenloft.example.com/", "https://quenloft.example.com/plugins/" })
    {
        auto relay = relayAt ("https://forms.example.com/ajax/hello@quenloft.example.com");
        relay.siteUrl = site;

        EXPECT_EQ (relay.getOrigin(), "https://quenloft.example.com") << site;
        EXPECT_EQ (relay.getReferer(), "https://quenloft.example.com/") << site;
        // Comparing the whole string fixes the order of the lines and the CR LF between them, and
        // also that none follows the last line.
        EXPECT_EQ (relay.getHeaders(),
                   "Content-Type: application/json\r\n"
                   "Accept: application/json\r\n"
                   "Origin: https://quenloft.example.com\r\n"
                   "Referer: https://quenloft.example.com/")
            << site;
    }
}

TEST (SignUpRelay, PolicyDecidesWhereRequestsMayGo)
{
    for (const auto& c : endpointCases)
    {
        const auto relay = relayWithEndpoint (c.endpoint);

        {
            const ScopedPolicy policy (SignUpRelay::Policy::anywhere);
            EXPECT_EQ (relay.isPermitted(), c.anywhere) << "anywhere: " << c.endpoint;
        }

        {
            const ScopedPolicy policy (SignUpRelay::Policy::loopbackOnly);
            EXPECT_EQ (relay.isPermitted(), c.loopbackOnly) << "loopback only: " << c.endpoint;
        }

        {
            const ScopedPolicy policy (SignUpRelay::Policy::never);
            EXPECT_FALSE (relay.isPermitted()) << "never: " << c.endpoint;
        }
    }
}

TEST (SignUpRelay, SiteThatIsNoPlainWebAddressStopsTheRequest)
{
    const ScopedPolicy policy (SignUpRelay::Policy::anywhere);

    // The endpoint is one the table above permits under this policy, so a refusal can only come
    // from the site: a line break that would add a header, a missing scheme, or nothing at all.
    for (const auto* site : { "https://quenloft.example.com\r\nX-Extra: 1", "quenloft.example.com", "" })
    {
        auto relay = relayAt ("https://forms.example.com/ajax/hello@quenloft.example.com");
        relay.siteUrl = site;
        EXPECT_FALSE (relay.isPermitted()) << site;
    }
}

// Holds in whatever order the tests run, because each scoped policy ends by restoring "never". A
// test that set the policy directly and left it so could make this one fail.
TEST (SignUpRelay, SendingSwitchIsProcessWide)
{
    // The test program switched sending off before any test ran.
    EXPECT_EQ (SignUpRelay::getPolicy(), SignUpRelay::Policy::never);
}

// The expected text takes the system name from the same function as the body, so this comparison
// works on every platform; the name itself is checked separately below.
TEST (SignUpRequestBody, IsOneLineOfJsonWithTheThreeFields)
{
    // The framework's single-line JSON: a space after every colon and comma, keys in insertion order.
    EXPECT_EQ (SignUpRequest::makeBody ("name@example.com"),
               "{\"_subject\": \"Brivox: new free user\", \"email\": \"name@example.com\", \"system\": \""
                   + SignUpRequest::getSystemName() + "\"}");

   #if JUCE_LINUX
    EXPECT_EQ (SignUpRequest::getSystemName(), "Linux");
   #elif JUCE_WINDOWS
    EXPECT_EQ (SignUpRequest::getSystemName(), "Windows");
   #elif JUCE_MAC
    EXPECT_EQ (SignUpRequest::getSystemName(), "macOS");
   #endif

    // Non-ASCII stays UTF-8 in the body.
    const auto body = SignUpRequest::makeBody (juce::String::fromUTF8 ("zo\xc3\xab@example.com"));
    // Searches the raw bytes, so an escaped form of the letter would not match. Only this field is
    // looked for, since the full layout is already compared above.
    EXPECT_NE (std::string (body.toRawUTF8()).find ("\"email\": \"zo\xc3\xab@example.com\""), std::string::npos);
}

TEST (SignUpRelay, RedirectTargetsFollowTheAddressRule)
{
    struct RedirectCase
    {
        // Serves both as the relay's endpoint and as the address that sends the redirect, so every
        // row describes a first hop.
        const char* from;
        const char* to;
        bool anywhere;       // followed under Policy::anywhere
        bool loopbackOnly;   // followed under Policy::loopbackOnly
    };

    const RedirectCase cases[] = {
        { "https://forms.example.com/ajax/x", "https://forms.example.com/final", true, false },
        { "https://forms.example.com/ajax/x", "https://other.example.net:8443/final", true, false },
        { "https://forms.example.com/ajax/x", "http://192.0.2.1/final", false, false },     // plain HTTP off the machine
        { "https://forms.example.com/ajax/x", "http://forms.example.com/final", false, false },
        { "https://forms.example.com/ajax/x", "http://127.0.0.1/final", false, false },     // loopback HTTP, but the endpoint is not
        { "https://127.0.0.1:8443/ajax/x", "http://127.0.0.1:8080/final", false, false },   // never down from HTTPS
        { "https://127.0.0.1:8443/ajax/x", "https://127.0.0.1:9443/final", true, true },
        { "https://127.0.0.1:8443/ajax/x", "https://localhost:9443/final", true, true },
        { "https://127.0.0.1:8443/ajax/x", "https://forms.example.com/final", true, false },
        { "http://127.0.0.1:8080/ajax/x", "http://127.0.0.2:8081/final", true, true },      // a loopback test relay
        { "http://127.0.0.1:8080/ajax/x", "http://[::1]:8081/final", true, true },
        { "http://127.0.0.1:8080/ajax/x", "https://127.0.0.1:8443/final", true, true },
        { "http://127.0.0.1:8080/ajax/x", "http://192.0.2.1/final", false, false },
        { "http://127.0.0.1:8080/ajax/x", "http://0x7f000001:8081/final", false, false },
        { "http://127.0.0.1:8080/ajax/x", "http://127.1:8081/final", false, false },
        { "http://127.0.0.1:8080/ajax/x", "http://user@127.0.0.1:8081/final", false, false },
        { "http://127.0.0.1:8080/ajax/x", "ftp://127.0.0.1/final", false, false },
        { "https://forms.example.com/ajax/x", "https://user@forms.example.com/final", false, false },
        { "https://forms.example.com/ajax/x", "file:///etc/passwd", false, false },
        { "https://forms.example.com/ajax/x", "", false, false },
    };

    for (const auto& c : cases)
    {
        const auto relay = relayWithEndpoint (c.from);

        {
            const ScopedPolicy policy (SignUpRelay::Policy::anywhere);
            EXPECT_EQ (relay.permitsRedirect (c.from, c.to), c.anywhere) << "anywhere: " << c.from << " -> " << c.to;
        }

        {
            const ScopedPolicy policy (SignUpRelay::Policy::loopbackOnly);
            EXPECT_EQ (relay.permitsRedirect (c.from, c.to), c.loopbackOnly) << "loopback only: " << c.from << " -> " << c.to;
        }

        // No policy is set here: both scopes above have ended, which leaves "never" in force.
        EXPECT_FALSE (relay.permitsRedirect (c.from, c.to)) << "never: " << c.from << " -> " << c.to;
    }
}

// Resolving only works out the address and does not judge it, so plain HTTP and mailto targets
// come back unchanged. Whether a target may be followed is for permitsRedirect() to say.
TEST (SignUpRelay, LocationsResolveAgainstTheAddressThatSentThem)
{
    struct LocationCase
    {
        const char* base;
        const char* location;
        const char* resolved;
    };

    const LocationCase cases[] = {
        { "https://forms.example.com/ajax/x@y.z", "/final", "https://forms.example.com/final" },
        { "https://forms.example.com:8443/ajax/x@y.z?a=1", "/final?b=2", "https://forms.example.com:8443/final?b=2" },
        { "https://forms.example.com/ajax/x@y.z", "next", "https://forms.example.com/ajax/next" },
        { "https://forms.example.com", "next", "https://forms.example.com/next" },
        { "https://forms.example.com/ajax/x@y.z?a=1", "?b=2", "https://forms.example.com/ajax/x@y.z?b=2" },
        { "https://forms.example.com/ajax/x", "//other.example.net/final", "https://other.example.net/final" },
        { "https://forms.example.com/ajax/x", "http://192.0.2.1/final", "http://192.0.2.1/final" },
        { "https://forms.example.com/ajax/x", "  HTTPS://other.example.net/final#part ", "HTTPS://other.example.net/final" },
        { "https://forms.example.com/ajax/x", "mailto:someone@example.com", "mailto:someone@example.com" },
        { "https://forms.example.com/ajax/x", "/a:b", "https://forms.example.com/a:b" },
        { "https://forms.example.com/ajax/x", "", "" },
        { "https://forms.example.com/ajax/x", "#only", "" },
        { "not an address", "/final", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SignUpRelay::resolveLocation (c.base, c.location), juce::String (c.resolved)) << c.base << " + " << c.location;
}
