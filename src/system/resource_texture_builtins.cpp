// The texture and texture-group built-ins of the "Resource.." group: whether textures are resident
// on the GPU, prefetching and flushing them per texture or per group, listing what a group holds,
// loading and unloading groups with their status, the loader's mode and the texture debug messages.
// A group is named by a string, a texture by its index. The loader itself is gfx/texture_groups.h's.
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/base/console.h"
#include "core/runtime/result_arrays.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_table.h"
#include "sprites/sprite.h"
#include "system/resource_texture_builtins.h"
#include "system/system_hooks.h"

namespace {

// The two unnamed instance parameters go unused: these built-ins act only on their arguments and
// the shared texture tables. The macro is undefined again after the last built-in.
#define NATIVE(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

// The argument's kind picks the route: text means a group name, and in the per-texture built-ins
// any other kind is read as a texture index.
bool IsText(const RValue& value) { return RValue_Kind(value) == VALUE_STRING; }

// The group a string argument names, or null with "<built-in>(): Texture group <name> not found".
TextureGroup* GroupArg(const RValue& value, const char* builtin, int* index) {
    // The index goes back through the pointer, so callers use it only after checking that the
    // returned group isn't null.
    const char* name = RValue_TextOrEmpty(value);
    TextureGroup* group = TextureGroup_FindByName(name, index);
    if (group == nullptr) DebugConsole().Output("%s(): Texture group %s not found\n", builtin, name);
    return group;
}

// A texture is ready when its slot has a GPU texture of its own that is on the GPU.
bool TextureResident(int texture) {
    const TextureRecord* record = GR_Texture_Get(texture);
    // The order of the tests matters: the flags are read only once both the record and its GPU
    // texture are known to exist. A borrowed record counts as not resident even if the texture it
    // borrows is on the GPU.
    return record != nullptr && !record->borrowed && record->gpu != nullptr &&
           (record->gpu->flags & kGRTexUnpacked) != 0;
}

}  // namespace

NATIVE(F_TextureIsReady) {
    (void)argc;
    // The 0 is set first so that the early return for an unknown group answers "not ready".
    RValue_AssignReal(result, 0.0);
    if (IsText(args[0])) {
        int index = -1;
        const TextureGroup* group = GroupArg(args[0], "texture_is_ready", &index);
        if (group == nullptr) return;
        // The flag starts true and one texture that isn't resident turns it false for good, so a
        // group of three with two resident gives 0. A group without textures gives 1.
        bool ready = true;
        for (int texture : group->textures) ready = ready && TextureResident(texture);
        RValue_AssignReal(result, ready ? 1.0 : 0.0);
        return;
    }
    RValue_AssignReal(result, TextureResident(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

NATIVE(F_TexturePrefetch) {
    (void)argc;
    // The result is -1 on every path, success included, so a script can't tell from it whether
    // anything was prefetched.
    RValue_AssignReal(result, -1.0);
    if (IsText(args[0])) {
        int index = -1;
        const TextureGroup* group = GroupArg(args[0], "texture_prefetch", &index);
        if (group == nullptr) return;
        for (int texture : group->textures) Texture_PrefetchOne(texture);
        // One status update after the loop covers the whole group, whereas the single-texture path
        // below updates the group that the texture reports.
        TextureGroup_UpdateStatus(index);
        return;
    }
    const int group = Texture_PrefetchOne(Arg_GetInt32(args, 0));
    // A negative group means the texture was missing or borrowed, or belongs to no group, so there
    // is no status to update.
    if (group >= 0) TextureGroup_UpdateStatus(group);
}

NATIVE(F_TextureFlush) {
    (void)argc;
    RValue_AssignReal(result, -1.0);
    TextureLoadManager* manager = TextureLoadManager_Get();
    if (IsText(args[0])) {
        int index = -1;
        const TextureGroup* group = GroupArg(args[0], "texture_flush", &index);
        if (group == nullptr) return;
        // Requests are cancelled before the textures are unloaded, so that a load still waiting
        // isn't left to undo the flush. Without a loader the textures are still flushed.
        if (manager != nullptr) manager->CancelGroupRequests(index, false);
        for (int texture : group->textures) Texture_FlushOne(texture);
        return;
    }
    const int texture = Arg_GetInt32(args, 0);
    if (manager != nullptr) manager->CancelTextureRequests(texture, true);
    Texture_FlushOne(texture);
}

namespace {

// The four list built-ins: exactly one argument, the group's list as reals, [] for no such group.
template <typename List>
void GroupList(RValue& result, int argc, RValue* args, const char* builtin, List list) {
    RValue_AssignReal(result, -1.0);
    if (argc != 1) {
        Error_Raise("%s() - needs the name of the texture group", builtin);
        return;
    }
    int index = -1;
    // The lookup is called directly instead of through GroupArg, so an unknown name gives an empty
    // array with no console notice.
    const TextureGroup* group = TextureGroup_FindByName(RValue_TextOrEmpty(args[0]), &index);
    std::vector<double> reals;
    if (group != nullptr) {
        // The callback returns the list by value; the range-for keeps that temporary copy alive
        // until the loop ends. The ids become doubles because the array is built from reals.
        for (auto id : list(*group)) reals.push_back(double(id));
    }
    Array_FromReals(result, int32_t(reals.size()), reals.data());
}

}  // namespace

NATIVE(F_TexturegroupGetTextures) {
    GroupList(result, argc, args, "texturegroup_get_textures", [](const TextureGroup& g) { return g.textures; });
}
NATIVE(F_TexturegroupGetSprites) {
    GroupList(result, argc, args, "texturegroup_get_sprites", [](const TextureGroup& g) { return g.sprites; });
}
NATIVE(F_TexturegroupGetFonts) {
    GroupList(result, argc, args, "texturegroup_get_fonts", [](const TextureGroup& g) { return g.fonts; });
}
NATIVE(F_TexturegroupGetTilesets) {
    GroupList(result, argc, args, "texturegroup_get_tilesets", [](const TextureGroup& g) { return g.tilesets; });
}

NATIVE(F_TexturegroupLoad) {
    RValue_AssignReal(result, -1.0);
    if (argc < 1 || !IsText(args[0])) return;
    int index = -1;
    if (GroupArg(args[0], "texturegroup_load", &index) == nullptr) return;
    // Prefetching is on unless a second argument says otherwise: texturegroup_load("level1")
    // passes true.
    const bool prefetch = argc >= 2 ? Arg_GetBool(args, 1) : true;
    TextureLoadManager* manager = TextureLoadManager_Get();
    // The result is 0 only when the loader accepts the request; a missing argument, an argument
    // that isn't text, an unknown group, a missing loader or a refusal all leave -1.
    if (manager != nullptr && manager->LoadGroup(index, prefetch, manager->asynchronous)) {
        RValue_AssignReal(result, 0.0);
    }
}

NATIVE(F_TexturegroupUnload) {
    (void)argc;
    RValue_AssignReal(result, -1.0);
    if (!IsText(args[0])) return;
    int index = -1;
    if (GroupArg(args[0], "texturegroup_unload", &index) == nullptr) return;
    TextureLoadManager* manager = TextureLoadManager_Get();
    // As with loading, 0 reports success and -1 everything else, including the case where no
    // loader exists.
    if (manager != nullptr && manager->UnloadGroup(index)) RValue_AssignReal(result, 0.0);
}

NATIVE(F_TexturegroupGetStatus) {
    (void)argc;
    RValue_AssignReal(result, -1.0);
    if (!IsText(args[0])) return;
    int index = -1;
    const TextureGroup* group = GroupArg(args[0], "texturegroup_get_status", &index);
    if (group == nullptr) return;
    const int status = TextureGroup_GetStatus(index);
    // A negative status is reported on the console but still returned to the script as it is.
    if (status < 0) {
        DebugConsole().Output("texturegroup_get_status(): Status of texture group %s can't be determined\n",
                              group->name.c_str());
    }
    RValue_AssignReal(result, status);
}

NATIVE(F_TexturegroupSetMode) {
    RValue_AssignReal(result, -1.0);
    TextureLoadManager* manager = TextureLoadManager_Get();
    if (manager == nullptr) return;
    // The script's flag is the inverse of the stored one: passing true turns loading on demand
    // off. Each argument is optional, and one that is left out keeps its present setting.
    if (argc >= 1) manager->loadOnDemand = !Arg_GetBool(args, 0);
    if (argc >= 2) {
        manager->debug = Arg_GetBool(args, 1);
        // The debug flag is stored even when no hook is installed. The hook replaces the whole
        // flag word, so passing 0 also clears bits that were set elsewhere.
        if (System_Hooks().setDebugDisplayWord != nullptr) System_Hooks().setDebugDisplayWord(manager->debug ? 0x80 : 0);
    }
    if (argc >= 3) {
        const int32_t sprite = Arg_GetInt32(args, 2);
        if (Sprite_Exists(sprite)) {
            // The sprite is stored only after it is known to exist; otherwise the setting falls
            // back to -1 instead of keeping the previous sprite.
            manager->fallbackSprite = sprite;
        } else {
            DebugConsole().Output("texturegroup_mode: Specified sprite %d does not exist, switching back to default\n",
                                  sprite);
            manager->fallbackSprite = -1;
        }
    }
}

NATIVE(F_TextureDebugMessages) {
    (void)argc;
    Texture_SetDebugMessages(Arg_GetInt32(args, 0));
    RValue_AssignReal(result, -1.0);
}

#undef NATIVE

int Texture_PrefetchOne(int texture) {
    // GetLoaded is used here, while Texture_FlushOne uses the plain lookup because a flush has no
    // reason to load a texture first.
    TextureRecord* record = GR_Texture_GetLoaded(texture);
    if (record == nullptr || record->borrowed) return -1;
    if (record->gpu != nullptr) GRTexture::Prefetch(record->gpu);
    return record->group;
}

void Texture_FlushOne(int texture) {
    TextureRecord* record = GR_Texture_Get(texture);
    if (record != nullptr && !record->borrowed && record->gpu != nullptr) GRTexture::Unload(record->gpu);
}
