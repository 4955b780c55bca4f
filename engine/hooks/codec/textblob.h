// The text-blob decoder: its fuzz target.
#pragma once
#include "../../src/codec/textblob.h"
