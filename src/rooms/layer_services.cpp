#include "rooms/layer_services.h"

float Layer_DefaultDepth() {
    // Rooms work: the engine's default depth for layer elements.
    return 0.0f;
}
