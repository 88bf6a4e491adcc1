#include "roll/RollParameter.h"

bool RollParameter::isDiscrete() const { return true; }
