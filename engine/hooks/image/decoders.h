// The decoders one by one: imginfo.
#pragma once
#include "../../src/image/decoders.h"
