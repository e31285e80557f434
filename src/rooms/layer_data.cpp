/*
 * Turns the layer list of a room in the game data into live layers, and writes and reads single
 * layers for saved games. Parsing fills plain LayerDataRecord values and touches no room;
 * Room_BuildLayers later makes the layers and their elements from them. Names and tile words in
 * those records are borrowed pointers, so the data image has to outlive both the records and the
 * layers built from them. Layer_SaveToBuffer and Layer_LoadFromBuffer share an untagged sequence
 * of fields, so a change to the order or width of a field in one must be made in the other.
 */
#include "rooms/layer_data.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/rvalue.h"
#include "rooms/layer_scripts.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "datafile/game_data_container.h"

namespace {

// Values of the kind field in a layer record. A kind not listed here, such as 5, is accepted: its
// common fields are read and it becomes a layer without elements. Kind 6 has no data of its own
// after the common fields.
constexpr int32_t kKindBackground = 1, kKindInstances = 2, kKindAssets = 3, kKindTiles = 4, kKindEffect = 6;
// Seven 4-byte fields, 8 skipped bytes and three more 4-byte fields: 28 + 8 + 12 = 48.
constexpr uint32_t kLegacyTileBytes = 48;

// ---------------------------------------------------------------- parsing

struct LayerReader {
    // Borrowed, so an adapter must not outlive the chunk reader. Position and failure state live
    // in that reader and are shared by all code reading through it.
    DataChunkReader& r;
    std::string prefix;  // "room 'name' layer N"

    // Builds the label used in failure messages. The wrappers below pass c_str() of this
    // temporary, which lasts until the call ends, so the label must not be kept by pointer.
    std::string What(const char* field) const { return prefix + " " + field; }
    uint32_t U32(const char* field) { return r.U32(What(field).c_str()); }
    int32_t I32(const char* field) { return r.I32(What(field).c_str()); }
    float F32(const char* field) { return r.F32(What(field).c_str()); }
    bool Seek(uint32_t offset, const char* field) { return r.Seek(offset, What(field).c_str()); }
    // A text at an absolute offset (0 allowed when absentAllowed: "").
    const char* Text(uint32_t offset, const char* field, bool absentAllowed) {
        // After an earlier failure nothing is looked up and no further failure is reported; the
        // empty text stands in so that callers need no null check.
        if (!r.Ok()) return "";
        if (offset == 0) {
            if (!absentAllowed) r.Fail(What(field) + ": no text");
            return "";
        }
        // The lookup goes by absolute offset and leaves the read position alone. ParseLayer
        // depends on this, since it resolves texts in the middle of reading a record.
        std::string_view text;
        std::string error;
        if (!r.Image().StringAt(offset, &text, &error)) {
            r.Fail(What(field) + ": " + error);
            return "";
        }
        // A borrowed pointer whose length is dropped. Later code passes it to C string functions,
        // so the stored text must end in a NUL.
        return text.data();
    }
    // A count at the current position whose records of `size` bytes must fit in the chunk.
    uint32_t Count(const char* field, uint32_t size) {
        // Taken before the count is read, so that the check is given the place of the count itself
        // and not of the first record after it.
        const uint32_t at = r.Position();
        const uint32_t count = U32(field);
        // A rejected count becomes 0, so callers can size a vector with the result and loop over
        // it without a check of their own.
        return r.CheckCount(count, size, What(field).c_str(), at) ? count : 0;
    }
};

// An asset list: a count and that many record offsets, each record read by `read`.
template <typename Fn>
void ReadAssetList(LayerReader& in, uint32_t listOffset, const char* what, Fn&& read) {
    // Offset 0 means the layer has no list of this sort, which is not a failure.
    if (listOffset == 0 || !in.Seek(listOffset, what)) return;
    const uint32_t count = in.Count(what, 4);
    // The whole offset table is read before the first record, because each Seek to a record moves
    // the position away from the table. Count has already checked that the table fits, which
    // bounds this allocation.
    std::vector<uint32_t> offsets(count);
    for (uint32_t& offset : offsets) offset = in.U32(what);
    for (uint32_t offset : offsets) {
        // Stops at the first failure, including one raised by the previous call of `read`.
        if (!in.r.Ok() || !in.Seek(offset, what)) return;
        read();
    }
}

// Reads one element record in stored order. The optional fields sit between colour and angle, so a
// wrong flag shifts the reads after it. With both flags set the record takes 11 fields, 44 bytes;
// particle systems set neither and take 8 fields, 32 bytes.
void ReadAsset(LayerReader& in, LayerDataRecord::Asset* a, bool hasSpeedFields, bool hasPosition) {
    a->name = in.Text(in.U32("element name"), "element name", true);
    a->index = in.I32("element asset");
    a->x = in.I32("element x");
    a->y = in.I32("element y");
    a->xscale = in.F32("element x scale");
    a->yscale = in.F32("element y scale");
    a->colour = in.U32("element colour");
    if (hasSpeedFields) {
        a->speed = in.F32("element speed");
        a->speedType = in.I32("element speed type");
    }
    if (hasPosition) a->position = in.F32("element position");
    a->angle = in.F32("element angle");
}

// Reads one layer: the common fields, the effect parameters, then the data its kind calls for. On
// false `out` may be partly filled; RoomLayers_Parse then discards the whole list.
bool ParseLayer(DataChunkReader& r, uint32_t offset, const std::string& roomName, uint32_t index,
                LayerDataRecord* out) {
    LayerReader in{r, "room '" + roomName + "' layer " + std::to_string(index)};
    if (!in.Seek(offset, "record")) return false;
    out->name = in.Text(in.U32("name"), "name", true);
    out->id = in.I32("id");
    // From here on messages name the layer by its id; until the id is known the index in the list
    // has to do.
    in.prefix = "room '" + roomName + "' layer " + std::to_string(out->id);
    out->kind = in.I32("kind");
    out->depth = in.I32("depth");
    out->xOffset = in.F32("x offset");
    out->yOffset = in.F32("y offset");
    out->hspeed = in.F32("horizontal speed");
    out->vspeed = in.F32("vertical speed");
    out->visible = in.U32("visible") != 0;
    out->effectEnabled = in.U32("effect enabled") != 0;
    const uint32_t effectType = in.U32("effect type");
    // Each parameter takes three 4-byte fields, hence 12. They are read even when there is no
    // effect type, because the data of the layer's kind follows directly after them.
    const uint32_t paramCount = in.Count("effect parameter count", 12);
    out->params.resize(paramCount);
    for (LayerDataRecord::EffectParam& p : out->params) {
        p.kind = in.I32("effect parameter kind");
        p.nameOffset = in.U32("effect parameter name");
        p.valueOffset = in.U32("effect parameter value");
    }
    // Texts are resolved only for a layer with an effect. Otherwise the parameters keep bare
    // offsets, and Room_BuildLayers does not look at them because hasEffect is not set.
    if (effectType != 0) {
        out->hasEffect = true;
        out->effectType = in.Text(effectType, "effect type", false);
        for (LayerDataRecord::EffectParam& p : out->params) {
            p.name = in.Text(p.nameOffset, "effect parameter name", true);
            p.value = in.Text(p.valueOffset, "effect parameter value", true);
        }
    }
    // Checked before the switch, so that a kind from a failed read does not choose what is read
    // next.
    if (!r.Ok()) return false;
    switch (out->kind) {
        case kKindBackground: {
            LayerDataRecord::Background& b = out->background;
            b.visible = in.U32("background visible") != 0;
            b.foreground = in.U32("background foreground") != 0;
            b.sprite = in.I32("background sprite");
            b.htiled = in.U32("background horizontal tiling") != 0;
            b.vtiled = in.U32("background vertical tiling") != 0;
            b.stretch = in.U32("background stretch") != 0;
            b.colour = in.U32("background colour");
            b.imageIndex = in.F32("background image index");
            b.imageSpeed = in.F32("background image speed");
            b.speedType = in.I32("background speed type");
            break;
        }
        case kKindInstances: {
            const uint32_t count = in.Count("instance count", 4);
            out->instanceIds.resize(count);
            for (int32_t& id : out->instanceIds) id = in.I32("instance id");
            break;
        }
        case kKindAssets: {
            // All four list offsets are read first, since ReadAssetList seeks to wherever the
            // records lie and does not come back.
            const uint32_t tiles = in.U32("legacy tile list");
            const uint32_t sprites = in.U32("sprite list");
            const uint32_t sequences = in.U32("sequence list");
            const uint32_t particles = in.U32("particle system list");
            ReadAssetList(in, tiles, "legacy tile", [&] {
                // Checks that the full 48 bytes are present before any field is read, so a record
                // cut short adds no tile.
                if (!r.CheckCount(1, kLegacyTileBytes, in.What("legacy tile").c_str(), r.Position())) return;
                LayerDataRecord::Tile t;
                t.x = in.I32("legacy tile x");
                t.y = in.I32("legacy tile y");
                t.sprite = in.I32("legacy tile sprite");
                t.sourceLeft = in.I32("legacy tile source left");
                t.sourceTop = in.I32("legacy tile source top");
                t.width = in.I32("legacy tile width");
                t.height = in.I32("legacy tile height");
                r.Skip(8, in.What("legacy tile unused fields").c_str());
                t.xscale = in.F32("legacy tile x scale");
                t.yscale = in.F32("legacy tile y scale");
                t.colour = in.U32("legacy tile colour");
                out->legacyTiles.push_back(t);
            });
            ReadAssetList(in, sprites, "sprite", [&] {
                // The record is added first and filled in place. If a read fails, a half-filled
                // one remains in the vector until the caller clears the list.
                out->sprites.emplace_back();
                ReadAsset(in, &out->sprites.back(), true, true);
            });
            ReadAssetList(in, sequences, "sequence", [&] {
                out->sequences.emplace_back();
                ReadAsset(in, &out->sequences.back(), true, true);
            });
            ReadAssetList(in, particles, "particle system", [&] {
                out->particles.emplace_back();
                ReadAsset(in, &out->particles.back(), false, false);
            });
            break;
        }
        case kKindTiles: {
            out->tileSet = in.I32("tile set");
            out->tilesWide = in.I32("tilemap width");
            out->tilesHigh = in.I32("tilemap height");
            // The size is judged only after all three fields were read successfully.
            if (!r.Ok()) break;
            // A negative tile set means no tilemap. The size is then neither checked nor used, and
            // Room_BuildLayers makes no element.
            if (out->tileSet >= 0) {
                // Must come before the casts below, which would turn a negative size into a huge
                // unsigned one.
                if (out->tilesWide < 0 || out->tilesHigh < 0) {
                    r.Fail(in.What("tilemap size") + " " + std::to_string(out->tilesWide) + " x " +
                           std::to_string(out->tilesHigh) + " is negative");
                    break;
                }
                // Four bytes a tile, computed in 64 bits. Even two sizes of 2147483647 give a
                // product just under 2^64, so it cannot wrap and slip past the check. A 20 x 15
                // map needs 1200 bytes.
                const uint64_t bytes = uint64_t(out->tilesWide) * uint64_t(out->tilesHigh) * 4;
                if (bytes > r.Remaining()) {
                    r.Fail(in.What("tile words") + " " + std::to_string(out->tilesWide) + " x " +
                           std::to_string(out->tilesHigh) + " run past the end of the chunk at " + r.Where(r.Position()));
                    break;
                }
                // Points at the words where they lie, without a copy and without any promise of
                // 4-byte alignment.
                out->tileWords = r.Image().Data() + r.Position();
            }
            break;
        }
        default:
            break;
    }
    return r.Ok();
}

// ---------------------------------------------------------------- building

// The four floats of a "#RRGGBB"-style colour text: the hexadecimal number after '#' split into
// bytes from the low one up; zeros when the text does not start with '#'.
void ColourFloats(const char* text, float out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (text == nullptr || text[0] != '#') return;
    // "#FF8000" gives 0xFF8000, so the floats are 0 (from 00), about 0.502 (from 80), 1 (from FF)
    // and 0 for the absent top byte. Digits are read up to the first character that is not
    // hexadecimal; with none at all the result is four zeros.
    const unsigned long long parsed = std::strtoull(text + 1, nullptr, 16);
    // More than eight significant digits do not fit in 32 bits and are clamped to all ones, which
    // gives four floats of 1.
    const uint32_t n = parsed > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(parsed);
    out[0] = float(n & 0xFF) / 255.0f;
    out[1] = float((n >> 8) & 0xFF) / 255.0f;
    out[2] = float((n >> 16) & 0xFF) / 255.0f;
    out[3] = float(n >> 24) / 255.0f;
}

LayerEffectInfo* BuildEffect(const LayerDataRecord& record) {
    auto* info = new LayerEffectInfo();
    info->type = record.effectType != nullptr ? record.effectType : "";
    uint32_t previousName = 0;
    bool havePrevious = false;
    for (const LayerDataRecord::EffectParam& p : record.params) {
        // Entries without a value and those whose text contains an image file name extension are
        // left out. A skipped entry does not update previousName, so it does not split a run of
        // values with the same name.
        if (p.valueOffset == 0 || std::strstr(p.value, ".png") != nullptr || std::strstr(p.value, ".jpg") != nullptr)
            continue;
        if (p.kind < 0 || p.kind > 2) continue;  // kinds this system does not know carry no value
        // Names are compared by offset, not by text, and only with the last entry kept. Offsets
        // 100, 100, 200 give two parameters, the first with two values; 100, 200, 100 give three.
        if (!havePrevious || p.nameOffset != previousName) {
            LayerEffectParam param;
            param.name = p.name;
            // Type 4 goes with values kept in texts, type 1 with values kept in floats. The first
            // entry of a run decides it.
            param.type = p.kind == 2 ? 4 : 1;
            info->params.push_back(std::move(param));
        }
        previousName = p.nameOffset;
        havePrevious = true;
        // The list cannot be empty here: the first entry that gets this far has just added a
        // parameter.
        LayerEffectParam& param = info->params.back();
        if (p.kind == 0) {
            // Starts at zero, so a text that the parser rejects without storing a number adds 0
            // and the later values keep their places.
            double value = 0.0;
            Text_ParseNumber(p.value, &value);
            param.floats.push_back(float(value));
        } else if (p.kind == 1) {
            float rgba[4];
            ColourFloats(p.value, rgba);
            // One colour adds four floats, so a run of two colours holds eight.
            param.floats.insert(param.floats.end(), rgba, rgba + 4);
        } else {
            param.texts.emplace_back(p.value);
        }
    }
    return info;
}

// Splits a packed colour into its low 24 bits and an alpha from the top byte. 0x80123456 gives
// blend 0x123456 and alpha 128 / 255, about 0.502.
void SplitColour(uint32_t colour, int32_t* blend, float* alpha) {
    *blend = int32_t(colour & 0xFFFFFF);
    *alpha = float(colour >> 24) / 255.0f;
}

// Elements from game data are added with the last argument off; Layer_LoadFromBuffer turns it on
// when its target is the current room.
void Add(CRoom* room, CRoomLayer* layer, LayerElement* element) { Layer_AddElement(room, layer, element, false); }

}  // namespace

// Replaces the contents of `out` with the layers of one room. The result is all or nothing: after
// any failure `out` is empty and false is returned. A list offset of 0 means a room without
// layers.
bool RoomLayers_Parse(DataChunkReader& r, uint32_t listOffset, const std::string& roomName,
                      std::vector<LayerDataRecord>* out) {
    out->clear();
    if (listOffset == 0) return r.Ok();
    LayerReader in{r, "room '" + roomName + "'"};
    if (!in.Seek(listOffset, "layer list")) return false;
    const uint32_t count = in.Count("layer count", 4);
    // Read in full before the first layer, because ParseLayer seeks away from this table.
    std::vector<uint32_t> offsets(count);
    for (uint32_t& offset : offsets) offset = in.U32("layer offset");
    std::unordered_set<int32_t> ids;
    out->resize(count);
    for (uint32_t i = 0; i < count && r.Ok(); ++i) {
        if (!ParseLayer(r, offsets[i], roomName, i, &(*out)[i])) break;
        // Ids must be unique within the room, as Layer_Find looks layers up by id. insert reports
        // false in `second` when the id was already present.
        if (!ids.insert((*out)[i].id).second) {
            r.Fail(in.What("layer") + " " + std::to_string((*out)[i].id) + ": a second layer with this id");
        }
    }
    // Also drops the layers parsed before the failure, so that a caller cannot build half a room.
    if (!r.Ok()) out->clear();
    return r.Ok();
}

// Makes one live layer for each parsed record, in list order, with its elements. A null room is
// ignored. The records can be dropped afterwards, but the image behind their names and tile words
// cannot.
void Room_BuildLayers(CRoom* room, const std::vector<LayerDataRecord>& layers) {
    if (room == nullptr) return;
    // Done before the first layer or element record is requested.
    Layer_InitPools();
    for (const LayerDataRecord& record : layers) {
        CRoomLayer* layer = Layer_NewRecord();
        layer->id = record.id;
        layer->depth = record.depth;
        // An empty name is stored as null, so an unnamed layer has one form. Otherwise the pointer
        // into the game data is shared, not copied.
        layer->name = record.name != nullptr && record.name[0] != '\0' ? record.name : nullptr;
        layer->xOffset = record.xOffset;
        layer->yOffset = record.yOffset;
        layer->hspeed = record.hspeed;
        layer->vspeed = record.vspeed;
        layer->visible = record.visible;
        layer->effectEnabled = layer->effectEnabledThisFrame = record.effectEnabled;
        // Set before the switch, because the effect kind below changes this same object.
        if (record.hasEffect) layer->effectInfo = BuildEffect(record);
        switch (record.kind) {
            case kKindBackground: {
                auto* e = static_cast<LayerElementBackground*>(Layer_NewElement(kElementBackground));
                // The background has no name of its own in the data and shares the pointer of its
                // layer.
                e->name = layer->name;
                auto* p = e->properties = new BackgroundProperties();
                const LayerDataRecord::Background& b = record.background;
                p->visible = b.visible;
                p->foreground = b.foreground;
                p->spriteIndex = b.sprite;
                p->htiled = b.htiled;
                p->vtiled = b.vtiled;
                p->stretch = b.stretch;
                // The data packs blend and alpha into one number, while saved layers store them as
                // two fields.
                SplitColour(b.colour, &p->blend, &p->alpha);
                p->imageIndex = b.imageIndex;
                p->imageSpeed = b.imageSpeed;
                p->speedType = b.speedType;
                Add(room, layer, e);
                break;
            }
            case kKindInstances:
                for (int32_t id : record.instanceIds) {
                    auto* e = static_cast<LayerElementInstance*>(Layer_NewElement(kElementInstance));
                    e->instanceId = id;
                    Add(room, layer, e);
                }
                break;
            case kKindAssets:
                // Elements are added in a fixed order by type: legacy tiles, sprites, sequences,
                // then particle systems.
                for (const LayerDataRecord::Tile& t : record.legacyTiles) {
                    auto* e = static_cast<LayerElementTile*>(Layer_NewElement(kElementTile));
                    e->visible = true;
                    e->spriteIndex = t.sprite;
                    // Positions are whole numbers in the data but floats in the live element.
                    e->x = float(t.x);
                    e->y = float(t.y);
                    e->sourceLeft = t.sourceLeft;
                    e->sourceTop = t.sourceTop;
                    e->width = t.width;
                    e->height = t.height;
                    e->xscale = t.xscale;
                    e->yscale = t.yscale;
                    SplitColour(t.colour, &e->blend, &e->alpha);
                    Add(room, layer, e);
                }
                for (const LayerDataRecord::Asset& a : record.sprites) {
                    auto* e = static_cast<LayerElementSprite*>(Layer_NewElement(kElementSprite));
                    e->name = a.name;
                    e->spriteIndex = a.index;
                    e->x = float(a.x);
                    e->y = float(a.y);
                    e->xscale = a.xscale;
                    e->yscale = a.yscale;
                    SplitColour(a.colour, &e->blend, &e->alpha);
                    e->imageSpeed = a.speed;
                    e->speedType = a.speedType;
                    // One stored position sets both the image index and the sequence head.
                    e->imageIndex = e->sequenceHead = a.position;
                    e->angle = a.angle;
                    Add(room, layer, e);
                }
                for (const LayerDataRecord::Asset& a : record.sequences) {
                    auto* e = static_cast<LayerElementSequence*>(Layer_NewElement(kElementSequence));
                    e->name = a.name;
                    e->sequenceIndex = a.index;
                    e->x = float(a.x);
                    e->y = float(a.y);
                    e->xscale = a.xscale;
                    e->yscale = a.yscale;
                    SplitColour(a.colour, &e->blend, &e->alpha);
                    e->speedScale = a.speed;
                    e->speedType = a.speedType;
                    e->headPosition = a.position;
                    e->angle = a.angle;
                    Add(room, layer, e);
                }
                for (const LayerDataRecord::Asset& a : record.particles) {
                    auto* e = static_cast<LayerElementParticles*>(Layer_NewElement(kElementParticles));
                    e->name = a.name;
                    e->assetIndex = a.index;
                    e->x = float(a.x);
                    e->y = float(a.y);
                    e->xscale = a.xscale;
                    e->yscale = a.yscale;
                    SplitColour(a.colour, &e->blend, &e->alpha);
                    e->angle = a.angle;
                    Add(room, layer, e);
                }
                break;
            case kKindTiles:
                if (record.tileSet >= 0) {
                    auto* e = static_cast<LayerElementTilemap*>(Layer_NewElement(kElementTilemap));
                    e->name = layer->name;
                    e->tileSet = record.tileSet;
                    e->width = record.tilesWide;
                    e->height = record.tilesHigh;
                    // The words stay in the image; Cell reads them with unaligned-safe loads.
                    e->cells = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(record.tileWords));
                    // Marks the words as not belonging to the element. Tilemaps from a saved game
                    // allocate their own array and set this to true.
                    e->cellsOwned = false;
                    Add(room, layer, e);
                }
                break;
            case kKindEffect:
                // A layer of this kind may lack an effect type; it then has no effectInfo and
                // there is nothing to mark.
                if (layer->effectInfo != nullptr) layer->effectInfo->singleLayerOnly = false;
                break;
            default:
                break;
        }
        Layer_LinkByDepth(room, layer);
        // Raises the recorded maximum and does not lower it: with a maximum of 4, layers 3, 7 and
        // 5 leave it at 7.
        if (record.id > Layer_DataMaxId()) Layer_SetDataMaxId(record.id);
    }
}

// ---------------------------------------------------------------- saved layers

int32_t Room_LayerCount(const CRoom* room) { return room != nullptr ? room->layers.count : 0; }

namespace {

int32_t ScriptIndex(const RValue& value) {
    // Saves a script as a plain number. A value that is an object has no number to save and
    // becomes -1.
    return RValue_Kind(value) == VALUE_OBJECT ? -1 : RValue_GetInt32(value);
}

int32_t EffectNumber(const RValue& value) {
    // Like ScriptIndex, but an undefined value is also saved as -1.
    const uint32_t kind = RValue_Kind(value);
    return kind == VALUE_UNDEFINED || kind == VALUE_OBJECT ? -1 : RValue_GetInt32(value);
}

// Texts read from a saved game that elements name (element names are not owned): kept for the run.
const char* KeepText(const char* text) {
    static std::unordered_set<std::string> texts;
    // Inserting a text that is already present returns the existing entry, so equal texts share
    // one pointer. The set holds its strings in nodes that do not move when it grows, and nothing
    // is erased, so the pointers stay valid. Null is kept as an empty text.
    return texts.insert(text != nullptr ? text : "").first->c_str();
}

// Collects the elements of one type in list order. They are gathered first because the save format
// puts their number before them. T must be the class that belongs to `type`, as the cast relies on
// the type tag alone.
template <typename T>
std::vector<const T*> ElementsOf(const CRoomLayer* layer, int32_t type) {
    std::vector<const T*> out;
    for (const LayerElement* e = layer->firstElement; e != nullptr; e = e->next) {
        if (e->type == type) out.push_back(static_cast<const T*>(e));
    }
    return out;
}

}  // namespace

// Writes the layer at a zero-based position in the room's list, followed by its backgrounds,
// tilemaps, sprites and tiles, each group preceded by its count. A null room or a position past
// the end writes nothing at all, not even a marker.
void Layer_SaveToBuffer(CRoom* room, int32_t position, ValueBuffer& buffer) {
    if (room == nullptr) return;
    const CRoomLayer* layer = room->layers.first;
    for (int32_t i = 0; i < position && layer != nullptr; ++i) layer = layer->next;
    if (layer == nullptr) return;
    ValueBuffer_PutS32(buffer, layer->id);
    // A null name is written as an empty text, so the field is present either way.
    buffer.Write(BUFFER_TEXT, layer->name != nullptr ? layer->name : "");
    ValueBuffer_PutS32(buffer, layer->depth);
    for (float v : {layer->xOffset, layer->yOffset, layer->hspeed, layer->vspeed}) ValueBuffer_PutF32(buffer, v);
    ValueBuffer_PutS32(buffer, layer->visible ? 1 : 0);
    ValueBuffer_PutS32(buffer, layer->managed ? 1 : 0);
    ValueBuffer_PutS32(buffer, ScriptIndex(layer->beginScript));
    ValueBuffer_PutS32(buffer, ScriptIndex(layer->endScript));
    ValueBuffer_PutS32(buffer, EffectNumber(layer->effect));
    ValueBuffer_PutS32(buffer, layer->shader);

    const auto backgrounds = ElementsOf<LayerElementBackground>(layer, kElementBackground);
    ValueBuffer_PutS32(buffer, int32_t(backgrounds.size()));
    for (const LayerElementBackground* e : backgrounds) {
        // A background without properties is written with default values, which keeps its record
        // at the full 52 bytes the loader counts on.
        const BackgroundProperties p = e->properties != nullptr ? *e->properties : BackgroundProperties{};
        ValueBuffer_PutS32(buffer, p.visible);
        ValueBuffer_PutS32(buffer, p.foreground);
        ValueBuffer_PutS32(buffer, p.spriteIndex);
        ValueBuffer_PutS32(buffer, p.htiled);
        ValueBuffer_PutS32(buffer, p.vtiled);
        ValueBuffer_PutF32(buffer, p.xscale);
        ValueBuffer_PutF32(buffer, p.yscale);
        ValueBuffer_PutS32(buffer, p.stretch);
        ValueBuffer_PutS32(buffer, p.blend);
        ValueBuffer_PutF32(buffer, p.alpha);
        ValueBuffer_PutF32(buffer, p.imageIndex);
        ValueBuffer_PutF32(buffer, p.imageSpeed);
        ValueBuffer_PutS32(buffer, p.speedType);
    }
    const auto tilemaps = ElementsOf<LayerElementTilemap>(layer, kElementTilemap);
    ValueBuffer_PutS32(buffer, int32_t(tilemaps.size()));
    for (const LayerElementTilemap* e : tilemaps) {
        ValueBuffer_PutS32(buffer, e->tileSet);
        buffer.Write(BUFFER_TEXT, e->name != nullptr ? e->name : "");
        ValueBuffer_PutF32(buffer, e->x);
        ValueBuffer_PutF32(buffer, e->y);
        ValueBuffer_PutS32(buffer, e->width);
        ValueBuffer_PutS32(buffer, e->height);
        ValueBuffer_PutF32(buffer, e->animationTime);
        // A tilemap without cells still writes a zero for each tile, because the loader expects
        // width times height words before the mask.
        const bool hasCells = e->cells != nullptr;
        for (int32_t y = 0; y < e->height; ++y) {
            for (int32_t x = 0; x < e->width; ++x) ValueBuffer_PutU32(buffer, hasCells ? e->Cell(x, y) : 0);
        }
        ValueBuffer_PutU32(buffer, e->mask);
    }
    const auto sprites = ElementsOf<LayerElementSprite>(layer, kElementSprite);
    ValueBuffer_PutS32(buffer, int32_t(sprites.size()));
    for (const LayerElementSprite* e : sprites) {
        ValueBuffer_PutS32(buffer, e->spriteIndex);
        ValueBuffer_PutF32(buffer, e->imageSpeed);
        ValueBuffer_PutS32(buffer, e->speedType);
        for (float v : {e->xscale, e->yscale, e->angle}) ValueBuffer_PutF32(buffer, v);
        // Blend is written unsigned and read back signed; the 32 bits are the same.
        ValueBuffer_PutU32(buffer, uint32_t(e->blend));
        for (float v : {e->alpha, e->x, e->y}) ValueBuffer_PutF32(buffer, v);
    }
    const auto tiles = ElementsOf<LayerElementTile>(layer, kElementTile);
    ValueBuffer_PutS32(buffer, int32_t(tiles.size()));
    for (const LayerElementTile* e : tiles) {
        ValueBuffer_PutS32(buffer, e->visible);
        ValueBuffer_PutS32(buffer, e->spriteIndex);
        ValueBuffer_PutF32(buffer, e->x);
        ValueBuffer_PutF32(buffer, e->y);
        ValueBuffer_PutS32(buffer, e->width);
        ValueBuffer_PutS32(buffer, e->height);
        for (float v : {e->xscale, e->yscale, e->angle}) ValueBuffer_PutF32(buffer, v);
        ValueBuffer_PutU32(buffer, uint32_t(e->blend));
        ValueBuffer_PutF32(buffer, e->alpha);
        ValueBuffer_PutS32(buffer, e->sourceLeft);
        ValueBuffer_PutS32(buffer, e->sourceTop);
    }
}

// Reads one layer in the order Layer_SaveToBuffer wrote it. Nothing is linked into the room until
// the whole record has been read and its id checked, so a failure leaves the room's list as it
// was. The buffer is not rewound on failure.
bool Layer_LoadFromBuffer(CRoom* room, ValueBuffer& buffer) {
    ValueBufferReader r{buffer};
    CRoomLayer* layer = Layer_NewRecord();
    // Holds the elements until the layer is accepted; up to then this list is the only way to
    // reach them for release.
    std::vector<LayerElement*> elements;
    auto fail = [&] {
        for (LayerElement* e : elements) Layer_FreeElementRecord(e);
        Layer_ReleaseUnlinked(layer);
        return false;
    };
    // Counts are checked against the bytes left, each element needing at least `least` bytes.
    auto count = [&](int64_t least) {
        const int32_t n = r.S32();
        // A count of 3 with `least` 52 needs 156 bytes left. The product is taken in 64 bits, so a
        // huge count cannot wrap to a small one. On failure 0 is returned and r.ok is cleared,
        // which also keeps the later groups from being read.
        if (!r.ok || n < 0 || int64_t(n) * least > buffer.Remaining()) r.ok = false;
        return r.ok ? n : 0;
    };
    layer->id = r.S32();
    const char* name = r.Text();
    // The name comes from the save buffer, so the layer is given its own, unlike layers from game
    // data, which share the image's text.
    layer->SetOwnedName(name);
    layer->depth = r.S32();
    layer->xOffset = r.F32();
    layer->yOffset = r.F32();
    layer->hspeed = r.F32();
    layer->vspeed = r.F32();
    layer->visible = r.Bool();
    layer->managed = r.Bool();
    RValue script;
    // The -1 that the saving side writes for an object is passed on here like any other number.
    RValue_FromReal(script, r.S32());
    Layer_SetBeginScript(layer, script);
    RValue_FromReal(script, r.S32());
    Layer_SetEndScript(layer, script);
    RValue effect;
    RValue_FromInt32(effect, r.S32());
    Layer_SetEffect(layer, effect);
    // Comes after both scripts and the effect have been set on the layer.
    Layer_PrepareScriptInstance(layer);
    layer->shader = r.S32();
    if (!r.ok) return fail();

    // 13 fields of 4 bytes make 52.
    const int32_t backgrounds = count(52);
    for (int32_t i = 0; i < backgrounds && r.ok; ++i) {
        auto* e = static_cast<LayerElementBackground*>(Layer_NewElement(kElementBackground));
        // Listed right after creation, so that a failure in any later read still frees this
        // element.
        elements.push_back(e);
        auto* p = e->properties = new BackgroundProperties();
        p->visible = r.Bool();
        p->foreground = r.Bool();
        p->spriteIndex = r.S32();
        p->htiled = r.Bool();
        p->vtiled = r.Bool();
        p->xscale = r.F32();
        p->yscale = r.F32();
        p->stretch = r.Bool();
        p->blend = r.S32();
        p->alpha = r.F32();
        p->imageIndex = r.F32();
        p->imageSpeed = r.F32();
        p->speedType = r.S32();
        // Not part of the saved record; as in Room_BuildLayers, a background shares the name of
        // its layer.
        e->name = layer->name;
    }
    // The smallest tilemap: tile set 4, an empty name 1, five 4-byte fields 20 and the mask 4,
    // together 29. The cells come on top and are checked once the size is known.
    const int32_t tilemaps = count(29);
    for (int32_t i = 0; i < tilemaps && r.ok; ++i) {
        auto* e = static_cast<LayerElementTilemap*>(Layer_NewElement(kElementTilemap));
        elements.push_back(e);
        e->tileSet = r.S32();
        const char* text = r.Text();
        // Elements do not own their names. A name equal to the layer's shares the layer's pointer;
        // any other is copied by KeepText, since the text read here cannot be relied on to last.
        e->name = layer->name != nullptr && text != nullptr && std::strcmp(text, layer->name) == 0 ? layer->name
                                                                                                   : KeepText(text);
        e->x = r.F32();
        e->y = r.F32();
        const int32_t width = r.S32();
        const int32_t height = r.S32();
        e->animationTime = r.F32();
        if (!r.ok || width < 0 || height < 0 ||
            int64_t(width) * int64_t(height) * 4 + 4 > buffer.Remaining()) {
            r.ok = false;
            break;
        }
        e->width = width;
        e->height = height;
        const size_t cells = size_t(width) * size_t(height);
        // A map with a zero width or height has no array; its cells stay null, which the saving
        // side accepts.
        e->cells = cells > 0 ? new uint32_t[cells] : nullptr;
        e->cellsOwned = true;
        for (size_t c = 0; c < cells; ++c) e->cells[c] = r.U32();
        e->mask = r.U32();
    }
    // 10 fields of 4 bytes make 40.
    const int32_t sprites = count(40);
    for (int32_t i = 0; i < sprites && r.ok; ++i) {
        auto* e = static_cast<LayerElementSprite*>(Layer_NewElement(kElementSprite));
        elements.push_back(e);
        e->spriteIndex = r.S32();
        e->imageSpeed = r.F32();
        e->speedType = r.S32();
        e->xscale = r.F32();
        e->yscale = r.F32();
        e->angle = r.F32();
        e->blend = r.S32();
        e->alpha = r.F32();
        e->x = r.F32();
        e->y = r.F32();
    }
    // 13 fields of 4 bytes make 52.
    const int32_t tiles = count(52);
    for (int32_t i = 0; i < tiles && r.ok; ++i) {
        auto* e = static_cast<LayerElementTile*>(Layer_NewElement(kElementTile));
        elements.push_back(e);
        e->visible = r.Bool();
        e->spriteIndex = r.S32();
        e->x = r.F32();
        e->y = r.F32();
        e->width = r.S32();
        e->height = r.S32();
        e->xscale = r.F32();
        e->yscale = r.F32();
        e->angle = r.F32();
        e->blend = r.S32();
        e->alpha = r.F32();
        e->sourceLeft = r.S32();
        e->sourceTop = r.S32();
    }
    if (!r.ok) return fail();
    // Without a room the record is read and thrown away, yet the call succeeds: the buffer now
    // stands after this layer and the next one can be read.
    if (room == nullptr) {
        for (LayerElement* e : elements) Layer_FreeElementRecord(e);
        Layer_ReleaseUnlinked(layer);
        return true;
    }
    // Tested only now, after the whole record has been consumed.
    if (Layer_Find(room, layer->id) != nullptr) return fail();  // a second layer with one id
    Layer_LinkByDepth(room, layer);
    // Asks for the elements to be prepared at once only when they join the room that is current.
    const bool prepare = room == Room_Current();
    for (LayerElement* e : elements) Layer_AddElement(room, layer, e, prepare);
    return true;
}

// Returns the name of a layer that is not managed. Null can mean that there is no such layer, that
// it is managed or that it has no name. The pointer belongs to the layer or to the game data, so
// it must be copied if it is to outlast them.
const char* Layer_NameForCarry(CRoom* room, int32_t layerId) {
    const CRoomLayer* layer = Layer_Find(room, layerId);
    return layer != nullptr && !layer->managed ? layer->name : nullptr;
}
