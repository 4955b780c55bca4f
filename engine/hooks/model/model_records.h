// Reached through model/model_system.h.
#pragma once
#include "../../src/model/model_records.h"
