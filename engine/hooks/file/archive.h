// The archive reader: drapack lists and checks archives with it; its benchmark and fuzz target.
#pragma once
#include "../../src/file/archive.h"
