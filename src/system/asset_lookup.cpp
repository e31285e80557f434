/*
 * Resolves asset names to indices and indices back to names across the asset kinds. Some kinds are
 * asked directly through their own subsystems, while the others go through function pointers that
 * their owners put in a shared table. Those installs must come before the first lookup that relies
 * on them, since an empty slot simply finds nothing.
 */
#include "system/asset_lookup.h"

#include <cstring>

#include "audio/audio_system.h"
#include "core/runtime/scripts.h"
#include "draw/font_services.h"
#include "draw/particle_services.h"
#include "gfx/shaders.h"
#include "sequences/sequences_entry.h"
#include "sprites/sprite.h"
#include "system/system_hooks.h"

namespace {

// Indexed directly by AssetType, so it has ten slots (0 to 9). Slots of the directly asked kinds,
// such as sprites, stay empty.
AssetKindLookup g_upper[ASSET_TILESET + 1];

bool UpperKind(AssetType type) {
    return type == ASSET_OBJECT || type == ASSET_ROOM || type == ASSET_BACKGROUND || type == ASSET_PATH ||
           type == ASSET_TIMELINE || type == ASSET_TILESET;
}

int32_t FindUpper(AssetType type, const char* name) {
    const AssetKindLookup& kind = g_upper[type];
    return kind.find != nullptr ? kind.find(name) : -1;
}

// The index is checked before the name is fetched, so a missing asset gives null and not an
// "<undefined>" text.
const char* NameUpper(AssetType type, int32_t index) {
    const AssetKindLookup& kind = g_upper[type];
    if (kind.exists == nullptr || kind.name == nullptr || !kind.exists(index)) return nullptr;
    return kind.name(index);
}

int32_t FindShader(const char* name) {
    return Shader_Find(name);
}

}  // namespace

void Asset_SetKindLookup(AssetType type, const AssetKindLookup& lookup) {
    // This also keeps the index inside the table: ASSET_NONE (-1) and kinds from 10 up would fall
    // outside it.
    if (!UpperKind(type)) return;
    g_upper[type] = lookup;
    // Backgrounds and tile sets are one table.
    if (type == ASSET_BACKGROUND) g_upper[ASSET_TILESET] = lookup;
    if (type == ASSET_TILESET) g_upper[ASSET_BACKGROUND] = lookup;
}

int32_t Asset_FindIndexByName(const char* name, int32_t* type) {
    if (name == nullptr) return -1;
    // Writes the kind only on a match, so failed attempts along the chain leave the caller's
    // variable untouched.
    auto hit = [type](int32_t index, AssetType kind) {
        if (index >= 0 && type != nullptr) *type = kind;
        return index;
    };
    int32_t index = -1;
    // The order decides between equal names: if an object and a sprite share one, the object is
    // returned with type 0.
    if ((index = hit(FindUpper(ASSET_OBJECT, name), ASSET_OBJECT)) >= 0) return index;
    if ((index = hit(Sprite_Find(name), ASSET_SPRITE)) >= 0) return index;
    if ((index = hit(Audio_FindSoundIndex(name), ASSET_SOUND)) >= 0) return index;
    // The search uses the background slot in either case; only the kind reported to the caller
    // depends on the game format.
    const AssetType backgroundKind = System_GameFormat2() ? ASSET_TILESET : ASSET_BACKGROUND;
    if ((index = hit(FindUpper(ASSET_BACKGROUND, name), backgroundKind)) >= 0) return index;
    if ((index = hit(FindUpper(ASSET_PATH, name), ASSET_PATH)) >= 0) return index;
    if ((index = hit(Font_Find(name), ASSET_FONT)) >= 0) return index;
    if ((index = hit(FindUpper(ASSET_TIMELINE, name), ASSET_TIMELINE)) >= 0) return index;
    if ((index = hit(Script_FindByShortName(name), ASSET_SCRIPT)) >= 0) return index;
    if ((index = hit(FindUpper(ASSET_ROOM, name), ASSET_ROOM)) >= 0) return index;
    if ((index = hit(FindShader(name), ASSET_SHADER)) >= 0) return index;
    if ((index = hit(Sequence_FindIndexByName(name), ASSET_SEQUENCE)) >= 0) return index;
    if ((index = hit(AnimCurve_FindByName(name), ASSET_ANIMCURVE)) >= 0) return index;
    return hit(ParticleSystem_FindByName(name), ASSET_PARTICLE_SYSTEM);
}

const char* Asset_GetNameByType(int32_t index, int32_t type) {
    switch (type) {
        case ASSET_OBJECT:
        case ASSET_ROOM:
        case ASSET_BACKGROUND:
        case ASSET_PATH:
        case ASSET_TIMELINE:
        case ASSET_TILESET:
            return NameUpper(static_cast<AssetType>(type), index);
        case ASSET_SPRITE:
            return Sprite_Exists(index) ? Sprite_GetName(index) : nullptr;
        case ASSET_SOUND:
            return Audio_Exists(index) ? Audio_GetSoundName(index) : nullptr;
        case ASSET_SCRIPT:
            return Script_Exists(index) ? Script_GetShortName(index) : nullptr;
        case ASSET_FONT:
            return Font_Exists(index) ? Font_GetName(index) : nullptr;
        case ASSET_SHADER:
            return Shader_Exists(index) ? Shader_GetNameOrUndefined(index) : nullptr;
        case ASSET_SEQUENCE:
            return Sequence_Exists(index) ? Sequence_GetName(index) : nullptr;
        case ASSET_ANIMCURVE:
            return AnimCurve_Exists(index) ? AnimCurve_GetName(index) : nullptr;
        default:
            return nullptr;
    }
}
