/*
 * Maps the platform's yes-or-no answer to 2 or 0.
 */
#include "net/network_state.h"

#include "platform/os/os_info.h"

int32_t Network_GetConnectedState() {
    return Platform_NetworkConnected() ? 2 : 0;
}
