// Code-page string functions: the conversion fuzz target.
#pragma once
#include "../../src/text/string_functions.h"
