/*
 * Answers the discrete query with a constant, independent of the parameter's range.
 */
#include "roll/RollParameter.h"

namespace brivox
{
    bool RollParameter::isDiscrete() const { return true; }
}
