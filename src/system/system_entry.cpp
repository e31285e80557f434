/*
 * Clears per-game state by calling each system service's own reset in turn; it keeps no state
 * itself.
 */
#include "system/system_entry.h"

#include "draw/font_services.h"
#include "system/date_time.h"
#include "system/gif_recording.h"
#include "system/time_sources.h"
#include "system/video_services.h"

void System_FreeGameState() {
    TimeSources_FreeAll();
    TagManager_FreeAll();
    LANG_FreeAll();
    Font_ResetAddAntialias();
    Date_SetUseLocalTime(true);
    Gif_FreeAll();
    Video_ShutdownAll();
}
