/*
 * Checks which byte sequences isWellFormedUtf8 accepts and that its length argument is a hard
 * limit. A table pairs valid sequences at the edges of the permitted ranges with invalid
 * neighbours just outside them. A second test reads one fixed text at several lengths.
 */
#include "plugin/Utf8Check.h"

#include <gtest/gtest.h>

#include <string>

using namespace brivox;

namespace
{
    struct Utf8Case
    {
        const char* name;
        // A std::string can carry zero bytes, but only when built with an explicit length; a plain
        // literal would end at the first zero.
        std::string bytes;
        bool wellFormed;
    };

    bool check (const std::string& bytes) { return isWellFormedUtf8 (bytes.data(), (int) bytes.size()); }
}

// A zero byte ends the text, so what follows it is not judged, yet a sequence that it interrupts
// is still refused. The literal before "A" is split because A is a hex digit and would be read as
// part of the escape.
TEST (Utf8Check, AcceptsWellFormedTextAndRefusesEverythingElse)
{
    // The boundaries of Unicode's table of well-formed byte sequences, and the fuzzers' findings.
    const Utf8Case cases[] {
        { "empty", "", true },
        { "ascii", "roll 7", true },
        { "two bytes, lowest", "\xc2\x80", true },
        { "two bytes, highest", "\xdf\xbf", true },
        { "three bytes after e0", "\xe0\xa0\x80", true },
        { "last before the surrogates", "\xed\x9f\xbf", true },
        { "first after the surrogates", "\xee\x80\x80", true },
        { "four bytes after f0", "\xf0\x90\x80\x80", true },
        { "highest code point", "\xf4\x8f\xbf\xbf", true },
        { "a zero byte ends the text", std::string ("ok\0\xff", 4), true },
        { "lone continuation byte", "\x80", false },
        { "overlong two bytes", "\xc0\xaf", false },
        { "overlong c1", "\xc1\xbf", false },
        { "overlong three bytes", "\xe0\x80\xaf", false },
        { "surrogate half", "\xed\xa0\x80", false },
        { "overlong four bytes", "\xf0\x80\x80\xaf", false },
        { "above the highest code point", "\xf4\x90\x80\x80", false },
        { "f5 is never a lead byte", "\xf5\x80\x80\x80", false },
        { "ff is never a lead byte", "\xff", false },
        { "cut short by the end", "ab\xe2\x82", false },
        { "cut short by a zero byte", std::string ("\xe2\x82\0", 3), false },
        { "ascii where a continuation belongs", "\xc3" "A", false },
        { "lead bytes one after another", "\xd8\xd8\xd8\xd8", false },
        { "e0 followed by c0", "\xe0\xc0+", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (check (c.bytes), c.wellFormed) << c.name;
}

TEST (Utf8Check, ReadsNoFurtherThanTheLength)
{
    // The length cuts a sequence short even when the bytes after it would complete it.
    const std::string text = "a\xe2\x82\xac";
    // The text is one ASCII byte plus a three-byte character. Length 4 covers both, 3 stops one
    // byte short of the character's end, and 1 leaves only the ASCII byte.
    EXPECT_TRUE (isWellFormedUtf8 (text.data(), 4));
    EXPECT_FALSE (isWellFormedUtf8 (text.data(), 3));
    EXPECT_TRUE (isWellFormedUtf8 (text.data(), 1));
    EXPECT_TRUE (isWellFormedUtf8 (text.data(), 0));
}
