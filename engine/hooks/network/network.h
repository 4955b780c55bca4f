// Network shut-down and message processing: the loopback benchmark.
#pragma once
#include "../../src/network/network.h"
