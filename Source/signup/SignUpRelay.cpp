/*
 * Decides where a sign-up request may go and builds the headers that go with it. One parser,
 * splitAddress, underlies the decisions, and an address it refuses is never permitted as endpoint,
 * site or redirect target. The policy and the default relay are shared by the whole process: the
 * policy is an atomic, and the relay is copied in and out under a lock. For a redirect,
 * resolveLocation only forms the full address; permitsRedirect is the separate decision on whether
 * to follow it.
 */
#include "signup/SignUpRelay.h"

namespace brivox
{
    #ifndef BRIVOX_SIGNUP_ENDPOINT
     // A build can define its own value beforehand; the same goes for the site below.
     #define BRIVOX_SIGNUP_ENDPOINT "https://forms.example.com/ajax/hello@quenloft.example.com"
    #endif

    #ifndef BRIVOX_SITE_URL
     #define BRIVOX_SITE_URL "https://quenloft.example.com"
    #endif

    namespace
    {
        /** The parts of an absolute address that decide where a request goes. */
        struct AddressParts
        {
            // Set last by splitAddress, so each early return leaves it false. Check it before
            // using the other fields.
            bool valid = false;
            juce::String scheme;      // lower case
            juce::String authority;   // host and port as written
            juce::String host;        // lower case; an IPv6 address keeps its brackets
        };

        bool isDecimalOctet (const juce::String& part)
        {
            // Decimal only, no leading zeros: the network layer must read the same number we check.
            if (part.isEmpty() || part.length() > 3 || ! part.containsOnly ("0123456789"))
                return false;

            // A lone "0" passes, but "010" does not: some network code reads it as octal 8.
            if (part.length() > 1 && part[0] == '0')
                return false;

            return part.getIntValue() <= 255;
        }

        bool isLoopbackHost (const juce::String& host)
        {
            // Compares exact lower-case text, which is how splitAddress delivers the host. No name
            // is looked up.
            if (host == "localhost" || host == "[::1]")
                return true;

            juce::StringArray octets;
            octets.addTokens (host, ".", {});

            // Empty pieces are kept as tokens, so "127..0.1" reaches four and then fails the octet
            // test, while a trailing dot makes five and fails here.
            if (octets.size() != 4)
                return false;

            for (const auto& octet : octets)
                if (! isDecimalOctet (octet))
                    return false;

            return octets[0] == "127";
        }

        /** Splits scheme://authority/...; refuses anything a network layer could read differently (user
            information, blanks, control characters, back slashes, odd host characters). */
        AddressParts splitAddress (const juce::String& address)
        {
            AddressParts parts;

            for (auto p = address.getCharPointer(); ! p.isEmpty(); ++p)
            {
                const auto c = *p;

                // The first comparison covers the blank and the control characters below it,
                // including CR and LF, anywhere in the address.
                if (c <= ' ' || c == 0x7f || c == '\\')
                    return parts;
            }

            const int schemeEnd = address.indexOf ("://");

            if (schemeEnd <= 0)
                return parts;

            const auto rest = address.substring (schemeEnd + 3);
            // The authority ends at the first of these: "host:8443/x?y" gives "host:8443".
            const int authorityEnd = rest.indexOfAnyOf ("/?#");
            const auto authority = authorityEnd < 0 ? rest : rest.substring (0, authorityEnd);

            // With an at sign, the text in front could pass for the host while the request goes to
            // what follows it.
            if (authority.isEmpty() || authority.containsChar ('@'))
                return parts;

            juce::String host, port;

            // An IPv6 address contains colons itself, so the closing bracket, not the first colon,
            // marks the end of the host.
            if (authority.startsWithChar ('['))
            {
                const int close = authority.indexOfChar (']');

                if (close < 0)
                    return parts;

                host = authority.substring (0, close + 1);
                const auto afterHost = authority.substring (close + 1);

                if (afterHost.isNotEmpty() && ! afterHost.startsWithChar (':'))
                    return parts;

                // The text here is empty or starts with a colon, so this drops the colon or leaves
                // an empty port.
                port = afterHost.substring (1);

                if (! host.substring (1, host.length() - 1).toLowerCase().containsOnly ("0123456789abcdef:."))
                    return parts;
            }
            else
            {
                const int colon = authority.indexOfChar (':');
                // The first colon splits, so a second one lands in the port and fails the digit
                // test below: "a:1:2" gives the port "1:2".
                host = colon < 0 ? authority : authority.substring (0, colon);
                port = colon < 0 ? juce::String() : authority.substring (colon + 1);

                if (! host.toLowerCase().containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789.-"))
                    return parts;
            }

            // An empty port passes, because containsOnly holds for empty text; "host" and "host:"
            // are both accepted.
            if (host.isEmpty() || host == "[]" || ! port.containsOnly ("0123456789") || port.length() > 5)
                return parts;

            parts.scheme = address.substring (0, schemeEnd).toLowerCase();
            parts.authority = authority;
            parts.host = host.toLowerCase();
            parts.valid = true;
            return parts;
        }

        bool isWebScheme (const juce::String& scheme)
        {
            return scheme == "https" || scheme == "http";
        }

        // Applies to all relays at once, since it is not part of any SignUpRelay object.
        std::atomic<int> currentPolicy { (int) SignUpRelay::Policy::anywhere };

        struct DefaultRelay
        {
            juce::SpinLock lock;
            SignUpRelay relay = SignUpRelay::fromBuild();
        };

        DefaultRelay& getDefaultRelayStore()
        {
            // Built on first use, and C++ guarantees that this happens once even when several
            // threads arrive together.
            static DefaultRelay store;
            return store;
        }
    }

    SignUpRelay SignUpRelay::fromBuild()
    {
        SignUpRelay relay;
        relay.endpoint = BRIVOX_SIGNUP_ENDPOINT;
        relay.siteUrl = BRIVOX_SITE_URL;
        return relay;
    }

    SignUpRelay SignUpRelay::getDefault()
    {
        auto& store = getDefaultRelayStore();
        const juce::SpinLock::ScopedLockType hold (store.lock);
        // The copy is made before the lock is released, so a caller never sees a relay that
        // setDefault is halfway through replacing.
        return store.relay;
    }

    void SignUpRelay::setDefault (const SignUpRelay& relay)
    {
        auto& store = getDefaultRelayStore();
        const juce::SpinLock::ScopedLockType hold (store.lock);
        store.relay = relay;
    }

    void SignUpRelay::setPolicy (Policy newPolicy) noexcept { currentPolicy.store ((int) newPolicy); }
    SignUpRelay::Policy SignUpRelay::getPolicy() noexcept { return (Policy) currentPolicy.load(); }

    juce::String SignUpRelay::getOrigin() const
    {
        const auto site = splitAddress (siteUrl);

        // An unreadable site is returned almost as written, just without its trailing slashes;
        // isPermitted refuses to send with such a site.
        if (! site.valid)
            return siteUrl.trimCharactersAtEnd ("/");

        // Any path is dropped, because an origin consists of scheme, host and port only.
        return site.scheme + "://" + site.authority;
    }

    juce::String SignUpRelay::getReferer() const
    {
        return getOrigin() + "/";
    }

    juce::String SignUpRelay::getHeaders() const
    {
        return "Content-Type: application/json\r\n" + getHeadersWithoutBody();
    }

    juce::String SignUpRelay::getHeadersWithoutBody() const
    {
        // Joined without a line end after the last header; getHeaders puts its extra line in
        // front, with its own CR LF.
        return juce::StringArray { "Accept: application/json",
                                   "Origin: " + getOrigin(),
                                   "Referer: " + getReferer() }
            .joinIntoString ("\r\n");
    }

    bool SignUpRelay::isPermitted() const
    {
        const auto policy = getPolicy();

        if (policy == Policy::never)
            return false;

        // The site goes into two header lines: it has to be a plain web address.
        const auto site = splitAddress (siteUrl);

        if (! site.valid || ! isWebScheme (site.scheme))
            return false;

        // Loopback is tested before the remaining policy check, so it is allowed under both other
        // policies, and over plain http too.
        if (isLoopbackAddress (endpoint))
            return true;

        if (policy == Policy::loopbackOnly)
            return false;

        const auto target = splitAddress (endpoint);
        return target.valid && target.scheme == "https";
    }

    // Judges one hop from its two addresses and the policy; the relay's own endpoint and site play
    // no part.
    bool SignUpRelay::permitsRedirect (const juce::String& from, const juce::String& to) const
    {
        const auto policy = getPolicy();

        if (policy == Policy::never)
            return false;

        const auto source = splitAddress (from);
        const auto target = splitAddress (to);

        if (! source.valid || ! target.valid)
            return false;

        const bool targetOnLoopback = isLoopbackHost (target.host);

        // An https target needs no particular source scheme, but off loopback it needs the
        // anywhere policy.
        if (target.scheme == "https")
            return targetOnLoopback || policy == Policy::anywhere;

        // Plain http is accepted only from one loopback http address to another, so a hop from
        // https to http is refused even on the same machine.
        return target.scheme == "http" && targetOnLoopback
               && source.scheme == "http" && isLoopbackHost (source.host);
    }

    // Returns empty text when the location is empty or when a relative one has no readable base.
    // The result is not checked against the policy.
    juce::String SignUpRelay::resolveLocation (const juce::String& base, const juce::String& location)
    {
        // The fragment never goes to the server.
        const auto reference = location.trim().upToFirstOccurrenceOf ("#", false, false);

        if (reference.isEmpty())
            return {};

        // An absolute reference starts with a scheme and a colon, before any slash or question mark.
        const int colon = reference.indexOfChar (':');
        // Keeps a colon in a path or query from passing for a scheme: in "next?t=10:30" the
        // question mark comes first, so the reference is relative.
        const int firstDelimiter = reference.indexOfAnyOf ("/?");

        if (colon > 0 && (firstDelimiter < 0 || colon < firstDelimiter)
            && juce::CharacterFunctions::isLetter (reference[0])
            && reference.substring (0, colon).toLowerCase().containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789+-."))
            return reference;

        const auto parts = splitAddress (base);

        if (! parts.valid)
            return {};

        // Two leading slashes bring their own host, so only the scheme comes from the base. This
        // must be tested before the single slash, which would match too.
        if (reference.startsWith ("//"))
            return parts.scheme + ":" + reference;

        const auto origin = parts.scheme + "://" + parts.authority;

        if (reference.startsWithChar ('/'))
            return origin + reference;

        // A query alone keeps the base's path; a relative path replaces its last segment.
        const auto afterAuthority = base.substring (base.indexOf ("://") + 3 + parts.authority.length());
        // For a base path "/a/b?x=1" this leaves "/a/b"; the reference "?p" then gives "/a/b?p",
        // and "c" gives "/a/c".
        const auto basePath = afterAuthority.upToFirstOccurrenceOf ("?", false, false)
                                            .upToFirstOccurrenceOf ("#", false, false);

        if (reference.startsWithChar ('?'))
            return origin + (basePath.isEmpty() ? juce::String ("/") : basePath) + reference;

        // Keeps the last slash, so the reference can be appended directly; a base without a path
        // counts as "/".
        const auto folder = basePath.containsChar ('/') ? basePath.upToLastOccurrenceOf ("/", true, false)
                                                        : juce::String ("/");
        return origin + folder + reference;
    }

    bool SignUpRelay::isLoopbackAddress (const juce::String& url)
    {
        const auto parts = splitAddress (url);
        // Without the scheme test, other schemes naming a local host would count as well.
        return parts.valid && isWebScheme (parts.scheme) && isLoopbackHost (parts.host);
    }
}
