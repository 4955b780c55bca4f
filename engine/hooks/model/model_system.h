// The model records and the model draw: the model example, which builds its
// model in code as a loader would (no operation of the engine makes one).
#pragma once
#include "../../src/model/model_system.h"
