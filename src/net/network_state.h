// Whether the machine can reach a network, as the platform built-ins ask it.
#pragma once

#include <cstdint>

// 2 when the system has a route to a network (a default route over an interface other than
// loopback), else 0.
int32_t Network_GetConnectedState();
