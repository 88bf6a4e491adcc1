#include "plugin/StateBlock.h"

#include "plugin/Utf8Check.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace brivox
{
    namespace
    {
        /** Whether a state block may go to the framework's XML reader. Three things may not: text that is not
            valid UTF-8, which the framework's strings read past their end; a document type declaration, whose
            entities the parser expands without limit (a few hundred bytes can take minutes); and more tags than
            any state could need, because the parser recurses once per nesting level and a deep enough block
            overflows the stack of the host's thread. Our states have none of them: UTF-8 text with a
            declaration, one root and five children. */
        bool isSafeToParse (const void* data, int sizeInBytes) noexcept
        {
            constexpr int maxTags = 256;
            const auto* bytes = static_cast<const char*> (data);

            // The text as the framework cuts it out: after the magic and the length, at most that long.
            if (sizeInBytes > 8)
            {
                const auto storedLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
                const int textLength = juce::jmin (sizeInBytes - 8, storedLength);

                if (textLength > 0 && ! isWellFormedUtf8 (bytes + 8, textLength))
                    return false;
            }

            int tags = 0;

            for (int i = 0; i < sizeInBytes; ++i)
            {
                if (bytes[i] != '<')
                    continue;

                if (++tags > maxTags)
                    return false;

                if (i + 2 < sizeInBytes && bytes[i + 1] == '!' && (bytes[i + 2] == 'D' || bytes[i + 2] == 'd'))
                    return false;
            }

            return true;
        }

        /** Whether an element names an attribute twice. That is not well-formed XML, but the framework's parser
            keeps both, its parameter tree reads the first and its writer saves both, and the next load reads the
            other: such a state would not come back as it was saved. */
        bool hasRepeatedAttribute (const juce::XmlElement& element)
        {
            const int count = element.getNumAttributes();

            for (int i = 1; i < count; ++i)
                for (int j = 0; j < i; ++j)
                    if (element.getAttributeName (i) == element.getAttributeName (j))
                        return true;

            return false;
        }
    }

    std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes, const juce::Identifier& stateType)
    {
        if (data == nullptr || sizeInBytes <= 0 || ! isSafeToParse (data, sizeInBytes))
            return {};

        auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

        if (xml == nullptr || ! xml->hasTagName (stateType.toString()) || hasRepeatedAttribute (*xml))
            return {};

        for (auto* child : xml->getChildIterator())
            if (hasRepeatedAttribute (*child))
                return {};

        return xml;
    }
}
