// Archives of directories and key strings: drapack and the archive benchmark.
#pragma once
#include "../../src/file/archive_dir.h"
