#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace brivox
{
    /** A state block as a host hands it back (the framework's XML-in-binary form), read only where reading is
        safe and the result can come back as it was saved: the document, or null for a block whose text is not
        UTF-8, declares a document type, holds more tags than any state needs, does not parse, has another root
        tag than stateType, or names an attribute twice. */
    std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes, const juce::Identifier& stateType);
}
