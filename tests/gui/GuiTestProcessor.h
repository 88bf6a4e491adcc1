#pragma once

#include "plugin/BrivoxProcessor.h"

using namespace brivox;

namespace guitest
{
    /** Sets a parameter the way a host does, in its own units (roll number, 0 to 1, dB, 0 or 1). */
    inline void setParameter (BrivoxProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    inline void setRollAndTwin (BrivoxProcessor& processor, int rollNumber, bool twin)
    {
        setParameter (processor, "roll", (float) rollNumber);
        setParameter (processor, "twin", twin ? 1.0f : 0.0f);
    }
}
