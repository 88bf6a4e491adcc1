#include "plugin/Utf8Check.h"

namespace brivox
{
    bool isWellFormedUtf8 (const char* bytes, int length) noexcept
    {
        const auto* text = reinterpret_cast<const unsigned char*> (bytes);
        int i = 0;

        while (i < length)
        {
            const unsigned char lead = text[i];

            if (lead == 0)
                return true;

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            // The well-formed sequences: the range of the second byte depends on the first (which rules out
            // overlong forms, surrogates and code points above U+10FFFF); every later byte is 0x80 to 0xbf.
            int extra = 0;
            unsigned char low = 0x80, high = 0xbf;

            if (lead >= 0xc2 && lead <= 0xdf)       extra = 1;
            else if (lead == 0xe0)                  { extra = 2; low = 0xa0; }
            else if (lead >= 0xe1 && lead <= 0xec)  extra = 2;
            else if (lead == 0xed)                  { extra = 2; high = 0x9f; }
            else if (lead >= 0xee && lead <= 0xef)  extra = 2;
            else if (lead == 0xf0)                  { extra = 3; low = 0x90; }
            else if (lead >= 0xf1 && lead <= 0xf3)  extra = 3;
            else if (lead == 0xf4)                  { extra = 3; high = 0x8f; }
            else                                    return false;

            if (extra >= length - i)
                return false;

            if (text[i + 1] < low || text[i + 1] > high)
                return false;

            for (int k = 2; k <= extra; ++k)
                if (text[i + k] < 0x80 || text[i + k] > 0xbf)
                    return false;

            i += extra + 1;
        }

        return true;
    }
}
