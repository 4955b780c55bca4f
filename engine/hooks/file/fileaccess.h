// File streams: drapack, imginfo and the archive benchmark.
#pragma once
#include "../../src/file/fileaccess.h"
