/*
 * Overrides just the discreteness answer; everything else is inherited.
 */
#include "engine/RollParameter.h"

bool RollParameter::isDiscrete() const { return true; }
