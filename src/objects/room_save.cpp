// The room's part of a saved game: written and read through the buffer's typed values.
#include <cstdint>
#include <limits>
#include <string>

#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/base/real_convert.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "core/runtime/instance_id_map.h"
#include "objects/object_def.h"
#include "rooms/layer_data.h"
#include "rooms/layer_services.h"
#include "rooms/layers.h"
#include "rooms/room.h"

namespace {

void PutS32(ValueBuffer& b, int32_t v) { ValueBuffer_PutS32(b, v); }
void PutU32(ValueBuffer& b, uint32_t v) { ValueBuffer_PutU32(b, v); }
void PutF32(ValueBuffer& b, float v) { ValueBuffer_PutF32(b, v); }
// A flag takes a full 32-bit value, which the record sizes below count on.
void PutBool(ValueBuffer& b, bool v) { PutS32(b, v ? 1 : 0); }
void PutText(ValueBuffer& b, const std::string& text) { b.Write(BUFFER_TEXT, text.c_str()); }

// A count of records of at least `recordBytes` each: refused when negative or when the bytes left
// cannot hold that many, so a damaged count never makes room for records that are not there.
int32_t ReadCount(ValueBufferReader& r, int64_t recordBytes) {
    const int32_t count = r.S32();
    // Dividing the bytes left avoids the overflow that multiplying a huge count could cause. With
    // 560 bytes left and 56-byte tiles, 10 passes and 11 is refused.
    if (r.ok && (count < 0 || count > r.buffer.Remaining() / recordBytes)) r.ok = false;
    // After a failure the count is 0, so callers can reserve and loop without testing first.
    return r.ok ? count : 0;
}

// A failed read gives an empty string; r.ok, not the text, tells whether it was really there.
std::string ReadText(ValueBufferReader& r) {
    const char* text = r.Text();
    return text != nullptr ? std::string(text) : std::string();
}

// Fourteen values of four bytes, 56 in all, matching the tile loops below. A field added there
// must be counted here.
constexpr int64_t kTileRecordBytes = 14 * 4;
// The smallest instance record: its fixed fields, no path record, no variables.
constexpr int64_t kInstanceRecordBytes = 4 * (3 + 1 + 6 + 1 + 1 + 1 + 13 + 4 + 1 + 12 + 1 + 1 + 1);

// Views hold floats but are saved as whole numbers, so the fraction is lost: 12.75 comes back as
// 12.
int32_t TruncateView(float value) { return Real_ToInt32Trunc(double(value)); }

}  // namespace

// The order of the writes is the format: LoadFromBuffer reads the same fields in the same order,
// so a change to one needs the same change in the other.
void CRoom::SaveToBuffer(ValueBuffer& buffer) {
    // Tested before the first write, so a refused save adds nothing to the buffer.
    if (physicsWorld != nullptr) {
        Error_Raise("ERROR: game_save unavailable for rooms using physics");
        return;
    }
    PutText(buffer, caption);
    PutS32(buffer, width);
    PutS32(buffer, height);
    PutS32(buffer, speed);
    PutBool(buffer, persistent);
    PutU32(buffer, colour);
    PutBool(buffer, showColour);
    PutText(buffer, creationCodeName);
    // No count is written for backgrounds, nor for views below. Loading relies on the room having
    // the same number of each.
    for (const RoomBackground& b : backgrounds) {
        PutBool(buffer, b.visible);
        PutBool(buffer, b.foreground);
        PutS32(buffer, b.index);
        PutF32(buffer, b.x);
        PutF32(buffer, b.y);
        PutBool(buffer, b.tileHorizontal);
        PutBool(buffer, b.tileVertical);
        PutF32(buffer, b.hspeed);
        PutF32(buffer, b.vspeed);
        PutF32(buffer, b.xscale);
        PutF32(buffer, b.yscale);
        // The unsigned colour passes through a signed value and is cast back on loading, which
        // keeps its bits.
        PutS32(buffer, int32_t(b.blend));
        PutF32(buffer, b.alpha);
    }
    PutBool(buffer, viewsEnabled);
    for (const RoomView& v : views) {
        PutBool(buffer, v.enabled);
        PutS32(buffer, TruncateView(v.viewX));
        PutS32(buffer, TruncateView(v.viewY));
        PutS32(buffer, TruncateView(v.viewWidth));
        PutS32(buffer, TruncateView(v.viewHeight));
        PutS32(buffer, v.portX);
        PutS32(buffer, v.portY);
        PutS32(buffer, v.portWidth);
        PutS32(buffer, v.portHeight);
        PutF32(buffer, v.angle);
        PutS32(buffer, v.borderX);
        PutS32(buffer, v.borderY);
        PutS32(buffer, v.hspeed);
        PutS32(buffer, v.vspeed);
        PutS32(buffer, v.object);
        PutS32(buffer, v.surfaceId);
        PutS32(buffer, v.cameraId);
    }
    PutS32(buffer, int32_t(tiles.size()));
    for (const RoomTile& t : tiles) {
        PutF32(buffer, t.x);
        PutF32(buffer, t.y);
        PutS32(buffer, t.background);
        PutS32(buffer, t.sourceLeft);
        PutS32(buffer, t.sourceTop);
        PutS32(buffer, t.width);
        PutS32(buffer, t.height);
        PutF32(buffer, t.depth);
        PutS32(buffer, t.id);
        PutF32(buffer, t.xscale);
        PutF32(buffer, t.yscale);
        PutS32(buffer, int32_t(t.blend));
        PutF32(buffer, t.alpha);
        PutBool(buffer, t.visible);
    }
    // Layers go before instances, because loading an instance into the world places it on a layer
    // that must exist by then.
    const int32_t layerCount = Room_LayerCount(this);
    PutS32(buffer, layerCount);
    for (int32_t i = 0; i < layerCount; ++i) Layer_SaveToBuffer(this, i, buffer);
    // The list an instance belongs to is told by position alone: active first, then deactivated,
    // each behind its own count. That count must match the length of the chain.
    for (RoomInstanceList* list : {&active, &deactivated}) {
        PutS32(buffer, list->count);
        for (CInstance* instance = list->first; instance != nullptr; instance = instance->nextActive)
            instance->SaveToBuffer(buffer);
    }
}

// Returns false when a count, a layer or an instance cannot be read. The fields are overwritten as
// they are read, so after a failure the room is a mixture and not its former self.
bool CRoom::LoadFromBuffer(ValueBuffer& buffer, bool addToWorld) {
    ValueBufferReader r{buffer};
    caption = ReadText(r);
    // Not in the saved data, so it is worked out from the text.
    hasCaption = !caption.empty();
    width = r.S32();
    height = r.S32();
    speed = r.S32();
    persistent = r.Bool();
    colour = r.U32();
    showColour = r.Bool();
    creationCodeName = ReadText(r);
    for (RoomBackground& b : backgrounds) {
        b.visible = r.Bool();
        b.foreground = r.Bool();
        b.index = r.S32();
        b.x = r.F32();
        b.y = r.F32();
        b.tileHorizontal = r.Bool();
        b.tileVertical = r.Bool();
        b.hspeed = r.F32();
        b.vspeed = r.F32();
        b.xscale = r.F32();
        b.yscale = r.F32();
        b.blend = uint32_t(r.S32());
        b.alpha = r.F32();
    }
    viewsEnabled = r.Bool();
    for (RoomView& v : views) {
        v.enabled = r.Bool();
        v.viewX = float(r.S32());
        v.viewY = float(r.S32());
        v.viewWidth = float(r.S32());
        v.viewHeight = float(r.S32());
        v.portX = r.S32();
        v.portY = r.S32();
        v.portWidth = r.S32();
        v.portHeight = r.S32();
        v.angle = r.F32();
        v.borderX = r.S32();
        v.borderY = r.S32();
        v.hspeed = r.S32();
        v.vspeed = r.S32();
        v.object = r.S32();
        v.surfaceId = r.S32();
        v.cameraId = r.S32();
    }
    const int32_t tileCount = ReadCount(r, kTileRecordBytes);
    // The saved tiles replace those the room had. The reserve is bounded, since the count was
    // checked against the bytes left.
    tiles.clear();
    tiles.reserve(size_t(tileCount));
    for (int32_t i = 0; i < tileCount && r.ok; ++i) {
        RoomTile t;
        t.x = r.F32();
        t.y = r.F32();
        t.background = r.S32();
        t.sourceLeft = r.S32();
        t.sourceTop = r.S32();
        t.width = r.S32();
        t.height = r.S32();
        t.depth = r.F32();
        t.id = r.S32();  // a loaded tile keeps its saved id
        t.xscale = r.F32();
        t.yscale = r.F32();
        t.blend = uint32_t(r.S32());
        t.alpha = r.F32();
        t.visible = r.Bool();
        tiles.push_back(t);
    }
    // Index of the last tile: 9 for ten tiles, -1 for none.
    lastTileSlot = int32_t(tiles.size()) - 1;
    const int32_t layerCount = ReadCount(r, 4);
    // The reader and the layer code take turns on the same buffer, so each goes on where the other
    // stopped.
    for (int32_t i = 0; i < layerCount && r.ok; ++i) r.ok = Layer_LoadFromBuffer(this, buffer);
    // Stops before the first instance is made if anything so far was damaged.
    if (!r.ok) return false;

    for (RoomInstanceList* list : {&active, &deactivated}) {
        const int32_t count = ReadCount(r, kInstanceRecordBytes);
        if (!r.ok) return false;
        for (int32_t i = 0; i < count; ++i) {
            // A blank instance with placeholder position, id and object; LoadFromBuffer then fills
            // in the saved values.
            auto* instance = new CInstance(0.0f, 0.0f, 0, Object_InternalIndex(), false);
            // The outcome is kept until the instance is rooted and listed, so even a half-read one
            // belongs to the room instead of being lost.
            const bool read = instance->LoadFromBuffer(buffer, addToWorld);
            GC_AddRoot(instance);
            if (list == &deactivated) instance->flags |= INSTANCE_FLAG_IN_DEACTIVATED_LIST;
            list->Append(instance);
            // Without addToWorld the instances are in the room's lists but not in the id table or
            // on layers; Room_Start enters them in the table when the room is entered.
            if (addToWorld) {
                InstanceIdMap().Insert(instance->id, instance);
                Layer_PlaceInstance(this, instance);
            }
            if (!read) return false;
        }
    }
    return true;
}
