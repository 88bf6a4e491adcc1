#pragma once

namespace brivox
{
    /** Whether the bytes are well-formed UTF-8, up to the length or the first zero byte: every sequence
        complete, its continuation bytes of the form 10xxxxxx, none longer than needed, no surrogate halves and
        nothing above U+10FFFF. The framework's strings assume this of their text and read past the end of
        anything else, and the framework's own check lets some of that through. */
    bool isWellFormedUtf8 (const char* bytes, int length) noexcept;
}
