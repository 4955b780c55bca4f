// Character-code conversion: drapack's names and the conversion fuzz target.
#pragma once
#include "../../src/text/charcode.h"
