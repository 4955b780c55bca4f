// Direct file reads: the archive benchmark's peer.
#pragma once
#include "../../src/file/directfile.h"
