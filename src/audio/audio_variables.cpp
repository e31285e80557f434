#include "audio/audio_variables.h"

QPObjectBase* AudioBus_Main() {
    // Audio work: the main bus made when the audio system starts.
    return nullptr;
}
