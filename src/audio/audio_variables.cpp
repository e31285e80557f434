/*
 * Asks the bus manager for the main bus, null without one.
 */
#include "audio/audio_variables.h"

#include "audio/audio_bus.h"

QPObjectBase* AudioBus_Main() {
    const AudioBusManager* manager = AudioBusManager_Get();
    return manager != nullptr ? manager->MainBus() : nullptr;
}
