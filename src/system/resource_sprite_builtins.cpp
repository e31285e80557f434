// The sprite built-ins of the "Resource.." group: queries and setters over the sprite table, the
// run-time sprite operations (over the run-time sprite entry points of sprites/sprite_parts.h),
// texture prefetch and flush per sprite, and the nine-slice settings.
#include <cmath>
#include <string>

#include "collections/builtin_args.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "draw/draw_services.h"
#include "gfx/bitmap32.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batch.h"
#include "sequences/sequence_objects.h"
#include "sprites/sprite.h"
#include "sprites/sprite_parts.h"
#include "sprites/sprite_runtime.h"
#include "sprites/sprite_save.h"
#include "system/resource_lists.h"
#include "system/resource_texture_builtins.h"
#include "system/system_hooks.h"

namespace {

// Carries out script calls that query, change, create, save and prefetch sprites. A typical native
// wraps its arguments in PaddedArgs, turns the first one into a CSprite through SpriteArg, turns
// away sprites that are missing or of an unsupported kind, and then reads fields or hands the work
// to the sprite functions. Natives that move an origin or alter a bounding box report the sprite
// index through DirtyInstanceBoxes. The prefetch and flush natives share one path that walks the
// textures of the frames. ResourceSprite_Register publishes the table of natives at the end.
std::string TextArg(RValue* args, int i) {
    const char* text = Arg_GetString(args, i);
    return text != nullptr ? text : "";
}

// Passes the index of a changed sprite to the layer above through its hook. The hook is optional,
// and without one the call does nothing.
void DirtyInstanceBoxes(int32_t sprite) {
    if (System_Hooks().dirtyInstanceBoxes != nullptr) System_Hooks().dirtyInstanceBoxes(sprite);
}

// Resolves argument 0 to a sprite, or null. It wraps the raw arguments itself, so callers pass
// their own argc and args even when they hold a larger PaddedArgs. The index is stored before the
// lookup, so a caller can still name it in a message when no sprite is found.
CSprite* SpriteArg(int argc, RValue* args, int32_t* index = nullptr) {
    PaddedArgs<1> a(argc, args);
    const int32_t i = Arg_GetInt32Inline(a.args, 0);
    if (index != nullptr) *index = i;
    return Sprite_Get(i);
}

// ------------------------------------------------------------------ queries

void F_SpriteExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, SpriteArg(argc, args) != nullptr ? 1.0 : 0.0);
}

void F_SpriteGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    int32_t index = -1;
    // Called just for the index. Whether the sprite exists is not tested here, so the answer for a
    // missing one is whatever Sprite_GetName gives.
    SpriteArg(argc, args, &index);
    RValue_AssignText(result, Sprite_GetName(index));
}

// A getter answering -1 for no sprite.
template <double (*Read)(const CSprite&)>
void SpriteGetter(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const CSprite* sprite = SpriteArg(argc, args);
    RValue_AssignReal(result, sprite != nullptr ? Read(*sprite) : -1.0);
}

// These readers are template arguments of SpriteGetter. Each pairing yields a separate function
// with the ordinary native signature, which is why it can stand directly in the table below. A new
// numeric getter needs only a reader and a row.
double ReadNumber(const CSprite& s) { return s.frameCount; }
double ReadWidth(const CSprite& s) { return s.width; }
double ReadHeight(const CSprite& s) { return s.height; }
double ReadXOffset(const CSprite& s) { return s.xOrigin; }
double ReadYOffset(const CSprite& s) { return s.yOrigin; }
double ReadBBoxMode(const CSprite& s) { return s.bboxMode; }
double ReadBBoxLeft(const CSprite& s) { return s.bbox.left; }
double ReadBBoxTop(const CSprite& s) { return s.bbox.top; }
double ReadBBoxRight(const CSprite& s) { return s.bbox.right; }
double ReadBBoxBottom(const CSprite& s) { return s.bbox.bottom; }

// The speed getters and setter print the missing sprite.
CSprite* SpeedSprite(int argc, RValue* args) {
    int32_t index = -1;
    CSprite* sprite = SpriteArg(argc, args, &index);
    // The message uses the index that SpriteArg stored even though the lookup failed.
    if (sprite == nullptr) DebugConsole().Output("Sprite id %d not found\n", index);
    return sprite;
}

// A sprite driven by a sequence answers with, and takes, the sequence's speed and speed type.
void F_SpriteGetSpeed(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const CSprite* sprite = SpeedSprite(argc, args);
    if (sprite == nullptr) {
        RValue_AssignReal(result, -1.0);
        return;
    }
    RValue_AssignReal(result, double(sprite->sequence != nullptr ? sprite->sequence->playbackSpeed : sprite->playbackSpeed));
}

void F_SpriteGetSpeedType(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const CSprite* sprite = SpeedSprite(argc, args);
    if (sprite == nullptr) {
        RValue_AssignReal(result, -1.0);
        return;
    }
    RValue_AssignReal(result, double(sprite->sequence != nullptr ? sprite->sequence->playbackSpeedType
                                                                 : sprite->playbackSpeedType));
}

void F_SpriteSetSpeed(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // The size given to PaddedArgs must cover the highest argument read, here index 2. The same
    // holds for the other natives that read past argument 0.
    PaddedArgs<3> a(argc, args);
    CSprite* sprite = SpeedSprite(argc, args);
    if (sprite == nullptr) return;
    const float speed = Arg_GetFloat(a.args, 1);
    const int32_t type = Arg_GetInt32(a.args, 2);
    if (sprite->sequence != nullptr) {
        sprite->sequence->playbackSpeed = speed;
        sprite->sequence->playbackSpeedType = type;
    }
    // The sprite's own fields are written with or without a sequence, so they agree with the
    // values the getters take from the sequence.
    sprite->playbackSpeed = speed;
    sprite->playbackSpeedType = type;
}

// ------------------------------------------------------------------ setters

void F_SpriteSetOffset(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<3> a(argc, args);
    int32_t index = -1;
    CSprite* sprite = SpriteArg(argc, args, &index);
    if (sprite == nullptr) return;
    sprite->xOrigin = Arg_GetInt32(a.args, 1);
    sprite->yOrigin = Arg_GetInt32(a.args, 2);
    // Recomputed after both origin values are in place, so the radius is not worked out from a mix
    // of old and new.
    sprite->ComputeCullRadius();
    DirtyInstanceBoxes(index);
}

void F_SpriteSetBBoxMode(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    int32_t index = -1;
    CSprite* sprite = SpriteArg(argc, args, &index);
    if (sprite == nullptr) return;
    // The mode is applied before the instances are told, so that anything they recompute sees the
    // new setting.
    sprite->SetBBoxMode(static_cast<uint32_t>(Arg_GetInt32(a.args, 1)));
    DirtyInstanceBoxes(index);
}

void F_SpriteSetBBox(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<5> a(argc, args);
    int32_t index = -1;
    CSprite* sprite = SpriteArg(argc, args, &index);
    if (sprite == nullptr) return;
    const float left = Arg_GetFloat(a.args, 1), top = Arg_GetFloat(a.args, 2);
    const float right = Arg_GetFloat(a.args, 3), bottom = Arg_GetFloat(a.args, 4);
    // The four numbers take effect only in manual mode. In other modes the box keeps its values,
    // though the instances are still notified.
    if (sprite->bboxMode == kBBoxManual) sprite->bbox = SpriteBox{left, top, right, bottom};
    DirtyInstanceBoxes(index);
}

void F_SpriteCollisionMask(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<9> a(argc, args);
    CSprite* sprite = SpriteArg(argc, args);
    // A sprite without frames has nothing to build a mask from, so the call ends quietly, even
    // before the test for vector sprites.
    if (sprite == nullptr || sprite->frameCount <= 0) return;
    if (sprite->kind == kSpriteVector) {
        Error_Raise("sprite_collision_mask: not supported for vector sprites");
        return;
    }
    // Script booleans are reals here: anything above 0 counts as true, so 0.5 is true while 0 and
    // -1 are false.
    const bool separate = Arg_GetReal(a.args, 1) > 0.0;
    const int32_t bboxMode = Arg_GetInt32(a.args, 2);
    const SpriteBox box{Arg_GetFloat(a.args, 3), Arg_GetFloat(a.args, 4), Arg_GetFloat(a.args, 5),
                        Arg_GetFloat(a.args, 6)};
    const int32_t kind = Arg_GetInt32(a.args, 7);
    const uint32_t tolerance = static_cast<uint32_t>(Arg_GetInt32(a.args, 8));
    // Every mask kind other than the rectangle makes the sprite precise. The flag is set before
    // the mask is built.
    sprite->precise = kind != kMaskRectangle;
    // The tolerance moves into the top byte of a 32-bit value: 128 becomes 0x80000000. Only its
    // low 8 bits survive the unsigned shift, so 256 ends up as 0.
    sprite->SetCollisionMask(separate, bboxMode, box, kind, tolerance << 24);
}

void F_SpriteSetAlphaFromSprite(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    CSprite* sprite = Sprite_Get(Arg_GetInt32(a.args, 0));
    CSprite* source = Sprite_Get(Arg_GetInt32(a.args, 1));
    // A missing sprite on either side ends the call without a message; only vector sprites raise
    // an error.
    if (sprite == nullptr || source == nullptr) return;
    if (sprite->kind == kSpriteVector) {
        Error_Raise("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector "
                    "sprite");
        return;
    }
    if (source->kind == kSpriteVector) {
        Error_Raise("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency "
                    "from is a vector sprite");
        return;
    }
    Sprite_SetAlphaFromSprite(sprite, source);
}

// ------------------------------------------------------------------ run-time sprites

void F_SpriteAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<6> a(argc, args);
    // The answer is -1 until the load has returned, so leaving early while the arguments are read
    // does not leave an old value in the result.
    RValue_AssignReal(result, -1.0);
    // The file name is copied into a string, so it does not depend on the argument's text while
    // the remaining arguments are read.
    const std::string file = TextArg(a.args, 0);
    const int32_t frames = Arg_GetInt32(a.args, 1);
    const bool removeBackground = Arg_GetReal(a.args, 2) > 0.0;
    const bool smooth = Arg_GetReal(a.args, 3) > 0.0;
    const int32_t xOrigin = Arg_GetInt32(a.args, 4), yOrigin = Arg_GetInt32(a.args, 5);
    RValue_AssignReal(result, Sprite_AddFromFile(file.c_str(), frames, false, removeBackground, smooth, xOrigin, yOrigin));
}

// Swaps the content of an existing sprite for an image file. The answer is -1 when the index has
// no sprite, 1 on success and 0 when the replacement failed.
void F_SpriteReplace(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<7> a(argc, args);
    const int32_t index = Arg_GetInt32(a.args, 0);
    if (!Sprite_Exists(index)) {
        RValue_AssignReal(result, -1.0);
        return;
    }
    const std::string file = TextArg(a.args, 1);
    const int32_t frames = Arg_GetInt32(a.args, 2);
    const bool removeBackground = Arg_GetReal(a.args, 3) > 0.0;
    const bool smooth = Arg_GetReal(a.args, 4) > 0.0;
    const int32_t xOrigin = Arg_GetInt32(a.args, 5), yOrigin = Arg_GetInt32(a.args, 6);
    const bool done = Sprite_Replace(index, file.c_str(), frames, true, removeBackground, smooth, xOrigin, yOrigin);
    // Instances are notified only after a successful replacement, because only then can the
    // sprite's size and box have changed.
    if (done) DirtyInstanceBoxes(index);
    RValue_AssignReal(result, done ? 1.0 : 0.0);
}

void F_SpriteCreateFromSurface(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<9> a(argc, args);
    const int32_t surface = Arg_GetInt32(a.args, 0);
    const int32_t x = Arg_GetInt32(a.args, 1), y = Arg_GetInt32(a.args, 2);
    const int32_t w = Arg_GetInt32(a.args, 3), h = Arg_GetInt32(a.args, 4);
    const bool removeBackground = Arg_GetReal(a.args, 5) > 0.0;
    const bool smooth = Arg_GetReal(a.args, 6) > 0.0;
    const int32_t xOrigin = Arg_GetInt32(a.args, 7), yOrigin = Arg_GetInt32(a.args, 8);
    const int32_t index = Sprite_AddEmpty();
    // The index of the new sprite is answered before the surface is read, so the script receives
    // it even when no bitmap could be taken.
    RValue_AssignReal(result, index);
    CBitmap32* bitmap = GR_Surface_Screenshot_Part(surface, x, y, w, h);
    if (bitmap == nullptr) return;
    Sprite_SetFrameFromBitmap(Sprite_Get(index), bitmap, true, removeBackground, smooth, xOrigin, yOrigin);
    // The captured bitmap belongs to this call and is freed here, so the sprite must not hold on
    // to the pointer it was given. sprite_add_from_surface follows the same rule.
    delete bitmap;
}

void F_SpriteAddFromSurface(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<8> a(argc, args);
    CSprite* sprite = SpriteArg(argc, args);
    if (sprite == nullptr) return;
    if (sprite->kind == kSpriteVector) {
        Error_Raise("sprite_add_from_surface: not supported with vector sprites");
        return;
    }
    // Appending needs a sprite that keeps its frames as bitmaps in memory, so both the count and
    // the array are checked. A sprite that lacks them raises, and the message tells the script
    // author to duplicate it first.
    if (sprite->bitmapCount <= 0 || sprite->bitmaps == nullptr) {
        Error_Raise("sprite_add_from_surface() requires the destination sprite to have been duplicated");
        return;
    }
    const int32_t surface = Arg_GetInt32(a.args, 1);
    const int32_t x = Arg_GetInt32(a.args, 2), y = Arg_GetInt32(a.args, 3);
    const int32_t w = Arg_GetInt32(a.args, 4), h = Arg_GetInt32(a.args, 5);
    const bool removeBackground = Arg_GetReal(a.args, 6) > 0.0;
    const bool smooth = Arg_GetReal(a.args, 7) > 0.0;
    CBitmap32* bitmap = GR_Surface_Screenshot_Part(surface, x, y, w, h);
    // Without a captured bitmap the sprite keeps its frames as they were.
    if (bitmap == nullptr) return;
    Sprite_AppendFrameFromBitmap(sprite, bitmap, removeBackground, smooth);
    delete bitmap;
}

void F_SpriteDuplicate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    int32_t index = -1;
    const CSprite* sprite = SpriteArg(argc, args, &index);
    // Set before the checks below, so a missing sprite and the refused kinds all answer -1.
    RValue_AssignReal(result, -1.0);
    if (sprite == nullptr) return;
    if (sprite->kind == kSpriteVector) {
        Error_Raise("sprite_duplicate: not supported for vector sprites");
        return;
    }
    if (sprite->kind == kSpriteSkeleton) {
        Error_Raise("sprite_duplicate: not supported for skeleton based sprites");
        return;
    }
    RValue_AssignReal(result, Sprite_Duplicate(index));
}

// The checks shared by sprite_assign and sprite_merge; false after the first failing one raised.
bool AssignChecks(const char* name, const char* missing, int32_t destination, int32_t source) {
    const CSprite* d = Sprite_Get(destination);
    const CSprite* s = Sprite_Get(source);
    if (d == nullptr || s == nullptr) {
        // The text goes through "%s" so that a percent sign in it would be printed and not read as
        // a format.
        Error_Raise("%s", missing);
        return false;
    }
    // For each kind the destination is tested before the source, and vector sprites before
    // skeleton ones. A skeleton destination with a vector source therefore reports the vector
    // source.
    if (d->kind == kSpriteVector) {
        Error_Raise("%s: not supported for vector sprites - destination sprite is a vector sprite", name);
        return false;
    }
    if (s->kind == kSpriteVector) {
        Error_Raise("%s: not supported for vector sprites - source sprite is a vector sprite", name);
        return false;
    }
    if (d->kind == kSpriteSkeleton) {
        Error_Raise("%s: not supported for skeleton based sprites - destination sprite is a skeleton sprite", name);
        return false;
    }
    if (s->kind == kSpriteSkeleton) {
        Error_Raise("%s: not supported for skeleton based sprites - source sprite is a skeleton sprite", name);
        return false;
    }
    return true;
}

void F_SpriteAssign(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    // The destination is the first script argument and the source the second; AssignChecks and
    // Sprite_Assign take them in that order too.
    const int32_t destination = Arg_GetInt32(a.args, 0), source = Arg_GetInt32(a.args, 1);
    if (!AssignChecks("sprite_assign", "Cannot assign to or from non-existing sprite", destination, source)) return;
    if (!Sprite_Assign(destination, source)) Error_Raise("Error assigning a sprite.");
}

void F_SpriteMerge(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    const int32_t destination = Arg_GetInt32(a.args, 0), source = Arg_GetInt32(a.args, 1);
    if (!AssignChecks("sprite_merge", "Cannot merge to or from non-existing sprite", destination, source)) return;
    Sprite_Merge(destination, source);
}

void F_SpriteDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    int32_t index = -1;
    const CSprite* sprite = SpriteArg(argc, args, &index);
    // Looking the sprite up first keeps two cases apart: -1 means there was no such sprite, 0 that
    // the deletion failed, and 1 that it succeeded.
    RValue_AssignReal(result, sprite != nullptr ? (Sprite_Delete(index) ? 1.0 : 0.0) : -1.0);
}

void F_SpriteSave(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<3> a(argc, args);
    CSprite* sprite = SpriteArg(argc, args);
    if (sprite == nullptr) return;
    if (sprite->kind == kSpriteVector) {
        Error_Raise("sprite_save: not supported for vector sprites");
        return;
    }
    const int32_t frame = Arg_GetInt32(a.args, 1);
    const std::string file = TextArg(a.args, 2);
    // The frame number is not wrapped: in a sprite of 4 frames, frame 4 and frame -1 both give
    // null. They then end with the same message as a frame whose bitmap could not be had.
    CBitmap32* bitmap = frame >= 0 && frame < sprite->frameCount ? Sprite_FrameBitmap(sprite, frame) : nullptr;
    if (bitmap == nullptr) {
        DebugConsole().Output("sprite_save() failed - no bitmap data available\n");
        return;
    }
    Sprite_WriteFramePng(file.c_str(), bitmap, sprite->width, sprite->height);
    // The bitmap from Sprite_FrameBitmap is owned by this call and freed once the writer has
    // returned.
    delete bitmap;
}

void F_SpriteSaveStrip(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    CSprite* sprite = SpriteArg(argc, args);
    const char* file = Arg_GetString(a.args, 1);
    // A missing sprite, a null file name or a sprite without frames ends the call silently, before
    // the vector test can raise.
    if (sprite == nullptr || file == nullptr || sprite->frameCount < 1) return;
    if (sprite->kind == kSpriteVector) {
        Error_Raise("sprite_save_strip: not supported for vector sprites");
        return;
    }
    Sprite_SaveStrip(sprite, file);
}

// ------------------------------------------------------------------ prefetch and flush

// The page texture of every frame, in frame order.
std::vector<int> FrameTextures(const CSprite& sprite) {
    std::vector<int> ids;
    for (int32_t f = 0; f < sprite.frameCount; ++f) {
        // Frames come from texture page entries when the sprite has them, and a frame with a null
        // entry is recorded as -1 to keep its place in the list. Otherwise the sprite's own
        // textures are used. With neither, the list stays empty.
        if (sprite.entries != nullptr) {
            const TexturePageEntry* entry = sprite.GetFrameEntry(f);
            ids.push_back(entry != nullptr ? entry->texture : -1);
        } else if (sprite.textureCount > 0 && sprite.textures != nullptr) {
            // Wraps around when there are fewer textures than frames: 5 frames over 2 textures use
            // positions 0, 1, 0, 1, 0.
            ids.push_back(sprite.textures[f % sprite.textureCount]);
        }
    }
    return ids;
}

// Prefetches (or flushes) a bitmap sprite's textures; the last texture group seen, -1 when none.
int PrefetchBitmapSprite(const CSprite& sprite, bool flush) {
    int group = -1;
    // Ids are taken frame by frame without removing duplicates, so a texture shared by several
    // frames is handled once per frame. While flushing, the group is never set and the answer is
    // -1.
    for (int id : FrameTextures(sprite)) {
        if (flush) {
            Texture_FlushOne(id);
        } else if (const int fetched = Texture_PrefetchOne(id); fetched != -1) {
            group = fetched;
        }
    }
    return group;
}

// The messages of one built-in of the family.
struct PrefetchNames {
    // The script name, used only as the prefix of console messages.
    const char* name;
    // True flushes the textures, false prefetches them.
    bool flush;
};

// Handles one sprite; false when the whole call ends with -1 (vector and skeleton sprites).
bool PrefetchOne(const PrefetchNames& names, int32_t index, CSprite* sprite, bool multi) {
    if (sprite->kind == kSpriteVector) {
        DebugConsole().Output("%s: not supported for vector sprites (sprite id %d)\n", names.name, index);
        return false;
    }
    if (sprite->kind == kSpriteSkeleton) {
        // Skeleton sprites keep their atlas pages in their skeleton data, which no sprite has yet.
        DebugConsole().Output("%s: spine sprite does not have skeleton (sprite id %d)\n", names.name, index);
        return false;
    }
    const int group = PrefetchBitmapSprite(*sprite, names.flush);
    // Only a prefetch that reported a texture group has a group status to bring up to date; -1
    // means no group was reported.
    if (!names.flush && group >= 0) TextureGroup_UpdateStatus(group);
    (void)multi;
    return true;
}

// Handles the one-sprite form for both directions. The answer is 0 when the work was done and also
// when the sprite does not exist, which is only reported on the console. It stays -1 for vector
// and skeleton sprites.
void PrefetchSingle(RValue& result, int argc, RValue* args, const PrefetchNames& names) {
    RValue_AssignReal(result, -1.0);
    int32_t index = -1;
    CSprite* sprite = SpriteArg(argc, args, &index);
    if (sprite == nullptr) {
        DebugConsole().Output("%s: Sprite id %d not found\n", names.name, index);
        RValue_AssignReal(result, 0.0);
        return;
    }
    // Batched vertices go out before any texture is flushed, since they may still refer to the
    // textures concerned.
    if (names.flush) VertexBatch_Flush();
    if (PrefetchOne(names, index, sprite, false)) RValue_AssignReal(result, 0.0);
}

// Handles the array form for both directions. Missing sprites are reported and skipped, while a
// vector or skeleton sprite ends the whole call with -1. Given a bitmap sprite, an unknown index,
// a vector sprite and another bitmap sprite, the first is handled, the second skipped, the third
// stops the call and the fourth is never reached.
void PrefetchMulti(RValue& result, int argc, RValue* args, const PrefetchNames& names) {
    RValue_AssignReal(result, -1.0);
    PaddedArgs<1> a(argc, args);
    const RValue& list = a.args[0];
    if (RValue_Kind(list) != VALUE_ARRAY || list.array == nullptr) {
        DebugConsole().Output("%s: parameter should be array of sprite indices\n", names.name);
        return;
    }
    // An array without element storage is refused here, before the loop indexes into it, and the
    // answer stays -1.
    if (list.array->elements == nullptr) {
        DebugConsole().Output("%s: array parameter invalid\n", names.name);
        return;
    }
    // Done once ahead of the loop, so no sprite's textures are flushed while older vertices are
    // waiting.
    if (names.flush) VertexBatch_Flush();
    for (int32_t i = 0; i < list.array->length; ++i) {
        const int32_t index = RValue_GetInt32(list.array->elements[i]);
        CSprite* sprite = Sprite_Get(index);
        if (sprite == nullptr) {
            DebugConsole().Output("%s: Sprite id %d not found\n", names.name, index);
            continue;
        }
        if (!PrefetchOne(names, index, sprite, true)) return;
    }
    // Reached only when no sprite stopped the loop. An array of length 0 that has storage also
    // ends here with 0.
    RValue_AssignReal(result, 0.0);
}

// This native and the three after it only choose the message name and the direction; the work is
// in PrefetchSingle and PrefetchMulti.
void F_SpritePrefetch(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PrefetchSingle(result, argc, args, {"sprite_prefetch", false});
}
void F_SpriteFlush(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PrefetchSingle(result, argc, args, {"sprite_flush", true});
}
void F_SpritePrefetchMulti(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PrefetchMulti(result, argc, args, {"sprite_prefetch_multi", false});
}
void F_SpriteFlushMulti(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PrefetchMulti(result, argc, args, {"sprite_flush_multi", true});
}

// ------------------------------------------------------------------ nine-slice settings

void F_SpriteGetNineslice(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The count must match exactly here, unlike in natives that go through PaddedArgs. A wrong
    // count raises and leaves the result unwritten.
    if (argc != 1) {
        Error_Raise("Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
        return;
    }
    int32_t index = -1;
    CSprite* sprite = SpriteArg(argc, args, &index);
    if (sprite == nullptr) {
        DebugConsole().Output("Sprite id %d not found\n", index);
        RValue_AssignReal(result, -1.0);
        return;
    }
    Sprite_GetNineSliceObject(sprite, result);
}

void F_SpriteSetNineslice(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // No later path writes another value, so the answer is -1 whether or not an object was
    // attached.
    RValue_AssignReal(result, -1.0);
    if (argc != 2) {
        Error_Raise("Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
        return;
    }
    int32_t index = -1;
    CSprite* sprite = SpriteArg(argc, args, &index);
    if (sprite == nullptr) {
        DebugConsole().Output("Sprite id %d not found\n", index);
        return;
    }
    const RValue& value = args[1];
    // A value of object kind with a null pointer does not count as an object, so
    // NineSlice_IsObject is never handed null.
    const bool isObject = RValue_Kind(value) == VALUE_OBJECT && value.object != nullptr;
    if (isObject && NineSlice_IsObject(value.object)) {
        Sprite_AttachNineSliceObject(sprite, value.object);
    } else if (!isObject && RValue_GetReal(value) == -1.0) {
        Sprite_AttachNineSliceObject(sprite, nullptr);
    } else {
        DebugConsole().Output(
            "Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n");
    }
}

void F_SpriteNinesliceCreate(RValue& result, CInstance*, CInstance*, int, RValue*) {
    NineSlice_NewObject(result);
}

struct Entry {
    const char* name;
    BuiltinFn function;
    int32_t argumentCount;
    // True for names that are registered only for game data of the newer format.
    bool version2;
};

// Rows are registered from top to bottom. Only the three speed rows depend on the data version.
// The rows bound to Builtin_ReturnZero keep their names callable without a native in this table's
// own code.
const Entry kSpriteBuiltins[] = {
    {"sprite_exists", F_SpriteExists, 1, false},
    {"sprite_get_name", F_SpriteGetName, 1, false},
    {"sprite_get_number", SpriteGetter<ReadNumber>, 1, false},
    {"sprite_get_width", SpriteGetter<ReadWidth>, 1, false},
    {"sprite_get_height", SpriteGetter<ReadHeight>, 1, false},
    {"sprite_get_xoffset", SpriteGetter<ReadXOffset>, 1, false},
    {"sprite_get_yoffset", SpriteGetter<ReadYOffset>, 1, false},
    {"sprite_get_bbox_mode", SpriteGetter<ReadBBoxMode>, 1, false},
    {"sprite_get_bbox_left", SpriteGetter<ReadBBoxLeft>, 1, false},
    {"sprite_get_bbox_top", SpriteGetter<ReadBBoxTop>, 1, false},
    {"sprite_get_bbox_right", SpriteGetter<ReadBBoxRight>, 1, false},
    {"sprite_get_bbox_bottom", SpriteGetter<ReadBBoxBottom>, 1, false},
    {"sprite_get_speed", F_SpriteGetSpeed, 1, true},
    {"sprite_get_speed_type", F_SpriteGetSpeedType, 1, true},
    {"sprite_set_speed", F_SpriteSetSpeed, 3, true},
    {"sprite_set_offset", F_SpriteSetOffset, 3, false},
    {"sprite_set_bbox_mode", F_SpriteSetBBoxMode, 2, false},
    {"sprite_set_bbox", F_SpriteSetBBox, 5, false},
    {"sprite_collision_mask", F_SpriteCollisionMask, 9, false},
    {"sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2, false},
    {"sprite_add", F_SpriteAdd, 6, false},
    {"sprite_replace", F_SpriteReplace, 7, false},
    {"sprite_create_from_surface", F_SpriteCreateFromSurface, 9, false},
    {"sprite_add_from_surface", F_SpriteAddFromSurface, 8, false},
    {"sprite_duplicate", F_SpriteDuplicate, 1, false},
    {"sprite_assign", F_SpriteAssign, 2, false},
    {"sprite_merge", F_SpriteMerge, 2, false},
    {"sprite_delete", F_SpriteDelete, 1, false},
    {"sprite_save", F_SpriteSave, 3, false},
    // Waits for the PNG writer.
    {"sprite_save_strip", F_SpriteSaveStrip, 2, false},
    {"sprite_prefetch", F_SpritePrefetch, 1, false},
    {"sprite_prefetch_multi", F_SpritePrefetchMulti, 1, false},
    {"sprite_flush", F_SpriteFlush, 1, false},
    {"sprite_flush_multi", F_SpriteFlushMulti, 1, false},
    {"sprite_get_nineslice", F_SpriteGetNineslice, 1, false},
    {"sprite_set_nineslice", F_SpriteSetNineslice, 2, false},
    {"sprite_nineslice_create", F_SpriteNinesliceCreate, 0, false},
    {"sprite_set_cache_size", Builtin_ReturnZero, 2, false},
    {"sprite_set_cache_size_ext", Builtin_ReturnZero, 3, false},
    {"sprite_get_tpe", Builtin_ReturnZero, 2, false},
};

}  // namespace

// Works like RegisterListed but has no hook step: the native in the row is the one that gets
// registered.
void ResourceSprite_Register(bool format2) {
    for (const Entry& e : kSpriteBuiltins) {
        if (e.version2 && !format2) continue;
        Builtin_Register(e.name, e.function, e.argumentCount, 0);
    }
}
