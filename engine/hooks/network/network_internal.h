// Socket handles and the receive path: the network fuzz target.
#pragma once
#include "../../src/network/network_internal.h"
