/*
 * Turns object and room records, which refer to objects and compiled functions by name, into the
 * binary OBJT and ROOM chunks, which refer to them by index. Both writers work in two passes: the
 * first resolves names and checks the input, and only if it succeeds does the second emit bytes
 * through a ChunkWriter. The passes share a vector of resolved values kept in table order. Parts
 * of varying length are written as references to labels, and each label has to be placed right
 * where its data begins.
 */
#include "object_room_records.h"

#include <set>

namespace gamedata {

// Keeps two views of the same data: m_names[i] is the name with index i, and m_index leads from
// the name back to i. A known name returns its old index and grows neither, so adding a, b, a
// returns 0, 1, 0.
uint32_t CodeNameTable::Add(std::string_view name) {
    auto found = m_index.find(std::string(name));
    if (found != m_index.end()) return found->second;
    // Read before the append, when the size is still the position the new name will get.
    const auto index = static_cast<uint32_t>(m_names.size());
    m_names.emplace_back(name);
    m_index.emplace(std::string(name), index);
    return index;
}

namespace {

// The position in this array is the event type number, so entries cannot be reordered: "alarm" is
// 2 and "precreate" is 14. The empty string holds place 11, which keeps "cleanup" at 12.
const char* const kEventTypeNames[] = {"create",   "destroy", "alarm",      "step",    "collision",
                                       "keyboard", "mouse",   "other",      "draw",    "keypress",
                                       "keyrelease", "",      "cleanup",    "gesture", "precreate"};
constexpr int32_t kEventTypeCount = int32_t(sizeof kEventTypeNames / sizeof kEventTypeNames[0]);

}  // namespace

const char* EventType_SourceName(int32_t type) {
    // A number out of range and the unnamed type 11 both give "", so the result does not tell them
    // apart.
    return type >= 0 && type < kEventTypeCount ? kEventTypeNames[type] : "";
}

int32_t EventType_FromSourceName(std::string_view name) {
    // Without this test an empty name would match the empty slot of the array and return 11.
    if (name.empty()) return -1;
    for (int32_t i = 0; i < kEventTypeCount; ++i) {
        if (name == kEventTypeNames[i]) return i;
    }
    return -1;
}

// Relies on Add numbering names in call order: each entry is added once and repeats are refused,
// so a name's index equals its position in the module's table. After a failure *out still holds
// the names that came before the bad entry.
bool CodeNameTable::FromModule(CompiledModuleFillFn fill, CodeNameTable* out, std::string* error) {
    *out = CodeNameTable();
    CompiledCodeDescriptor descriptor;
    if (fill != nullptr) fill(&descriptor);
    // The pointer is part of the condition, so a null table gives an empty name table and success,
    // whatever the count says.
    for (int32_t i = 0; i < descriptor.codeCount && descriptor.codeTable != nullptr; ++i) {
        const char* name = descriptor.codeTable[i].name;
        if (name == nullptr || name[0] == '\0') {
            *error = "the game's code table entry " + std::to_string(i) + " has no name";
            return false;
        }
        // Has to come before Add, which would return the first index for a repeated name and add
        // nothing. Every later name would then sit one place lower than in the module's table.
        if (out->IndexOf(name)) {
            *error = "the game's code table lists '" + std::string(name) + "' twice";
            return false;
        }
        out->Add(name);
    }
    return true;
}

std::optional<uint32_t> CodeNameTable::IndexOf(std::string_view name) const {
    auto found = m_index.find(std::string(name));
    if (found == m_index.end()) return std::nullopt;
    return found->second;
}

namespace {

// The index of a name in a table, -1 for an empty name; a name the table lacks fails with the error
// missing() makes.
template <typename Table, typename Missing>
bool NameIndex(const Table& table, const std::string& name, int32_t* out, std::string* error,
               Missing missing) {
    if (name.empty()) {
        *out = -1;
        return true;
    }
    std::optional<uint32_t> index = table.IndexOf(name);
    // The message is built by a callable so that its strings are joined only when a lookup fails.
    // *out is not touched in that case.
    if (!index) {
        *error = missing();
        return false;
    }
    *out = static_cast<int32_t>(*index);
    return true;
}

// The owner text becomes the start of the message and carries the role of the name, as in "room
// 'r1' creation code: code 'f' is not in the code table".
bool CodeIndex(const CodeNameTable& code, const std::string& name, const std::string& owner, int32_t* out,
               std::string* error) {
    return NameIndex(code, name, out, error,
                     [&] { return owner + ": code '" + name + "' is not in the code table"; });
}

bool ObjectIndex(const AssetTable<ObjectRecord>& objects, const std::string& name, const std::string& owner,
                 int32_t* out, std::string* error) {
    return NameIndex(objects, name, out, error, [&] { return owner + ": no object named '" + name + "'"; });
}

// A list written in place: the count, a reference per record, then each record, written by
// writeRecord(index) right after its label.
template <typename WriteRecord>
void WriteRecordList(ChunkWriter& out, size_t count, WriteRecord writeRecord) {
    // The count and the whole row of references come first, because records can differ in length
    // and are found only through their references. Two records give: 2, reference 0, reference 1,
    // record 0, record 1. A count of zero writes just the zero.
    out.U32(static_cast<uint32_t>(count));
    std::vector<Label> records(count);
    for (Label& record : records) {
        record = out.NewLabel();
        out.Ref(record);
    }
    for (size_t i = 0; i < count; ++i) {
        // The label is placed immediately before the record's first byte. writeRecord may append
        // nested lists of its own, since the next label is placed only after it returns.
        out.Place(records[i]);
        writeRecord(i);
    }
}

// The number of event lists written per object and the upper bound for an event's type. It equals
// kEventTypeCount but is set separately, so a change to one needs a change to the other.
constexpr int32_t kEventTypeSlots = 15;

void TextOrNone(ChunkWriter& out, const std::string& text) {
    if (text.empty()) {
        out.NoString();
    } else {
        out.String(text);
    }
}

// An asset list of a layer: a count and record offsets, each record written by `write`.
template <typename T, typename Fn>
void WriteLayerAssetList(ChunkWriter& out, Label label, const std::vector<T>& records, Fn write) {
    // Placed ahead of the count, so the reference already written in the layer record leads to the
    // count and not to the first element.
    out.Place(label);
    WriteRecordList(out, records.size(), [&](size_t i) { write(records[i]); });
}

// Shared by sprites, sequences and particle systems, whose records differ only in the middle. When
// speedAndPosition is false the three fields are left out, not zeroed, so the angle directly
// follows the colour.
void WriteLayerAsset(ChunkWriter& out, const RoomLayerAsset& a, bool speedAndPosition) {
    TextOrNone(out, a.name);
    out.I32(a.index);
    out.I32(a.x);
    out.I32(a.y);
    out.F32(a.xscale);
    out.F32(a.yscale);
    out.U32(a.colour);
    if (speedAndPosition) {
        out.F32(a.speed);
        out.I32(a.speedType);
        out.F32(a.position);
    }
    out.F32(a.angle);
}

// One layer record: the common fields, the effect parameters and the kind's block; the asset lists
// and their records follow the record.
void WriteLayer(ChunkWriter& out, const RoomLayerRecord& layer, const std::vector<uint32_t>& instanceIds) {
    TextOrNone(out, layer.name);
    out.I32(layer.id);
    out.I32(layer.kind);
    out.I32(layer.depth);
    out.F32(layer.xOffset);
    out.F32(layer.yOffset);
    out.F32(layer.hspeed);
    out.F32(layer.vspeed);
    out.U32(layer.visible ? 1 : 0);
    out.U32(layer.effectEnabled ? 1 : 0);
    TextOrNone(out, layer.effectType);
    // Parameters are written in line without references, so the count is what tells a reader where
    // the kind's block starts.
    out.U32(static_cast<uint32_t>(layer.params.size()));
    for (const RoomLayerEffectParam& p : layer.params) {
        out.I32(p.kind);
        TextOrNone(out, p.name);
        TextOrNone(out, p.value);
    }
    switch (layer.kind) {
        case 1: {
            const RoomLayerBackground& b = layer.background;
            out.U32(b.visible ? 1 : 0);
            out.U32(b.foreground ? 1 : 0);
            out.I32(b.sprite);
            out.U32(b.htiled ? 1 : 0);
            out.U32(b.vtiled ? 1 : 0);
            out.U32(b.stretch ? 1 : 0);
            out.U32(b.colour);
            out.F32(b.imageIndex);
            out.F32(b.imageSpeed);
            out.I32(b.speedType);
            break;
        }
        case 2:
            // This is the merged list made by WriteRooms. layer.instanceIds alone would lack the
            // placements that name this layer.
            out.U32(static_cast<uint32_t>(instanceIds.size()));
            for (uint32_t id : instanceIds) out.U32(id);
            break;
        case 3: {
            Label tiles = out.NewLabel(), sprites = out.NewLabel(), sequences = out.NewLabel(),
                  particles = out.NewLabel();
            // These four references are the whole block of this kind. They are written even for
            // empty lists, and then lead to a zero count.
            for (Label label : {tiles, sprites, sequences, particles}) out.Ref(label);
            WriteLayerAssetList(out, tiles, layer.legacyTiles, [&](const RoomLayerLegacyTile& t) {
                // The two closing zeros stand where a room's own tile record has its depth and id,
                // for which RoomLayerLegacyTile has no members. They keep the scales at the same
                // distance from the start.
                for (int32_t v : {t.x, t.y, t.sprite, t.sourceLeft, t.sourceTop, t.width, t.height, 0, 0}) out.I32(v);
                out.F32(t.xscale);
                out.F32(t.yscale);
                out.U32(t.colour);
            });
            WriteLayerAssetList(out, sprites, layer.sprites, [&](const RoomLayerAsset& a) { WriteLayerAsset(out, a, true); });
            WriteLayerAssetList(out, sequences, layer.sequences,
                           [&](const RoomLayerAsset& a) { WriteLayerAsset(out, a, true); });
            WriteLayerAssetList(out, particles, layer.particles,
                           [&](const RoomLayerAsset& a) { WriteLayerAsset(out, a, false); });
            break;
        }
        case 4:
            out.I32(layer.tileSet);
            out.I32(layer.tilesWide);
            out.I32(layer.tilesHigh);
            // No count is written, since the two sizes above imply it. A layer 3 wide and 2 high
            // needs exactly six words here; another number would change where the record ends.
            for (uint32_t word : layer.tiles) out.U32(word);
            break;
        // An effect layer (kind 6) comes here: its record ends after the parameters, which already
        // describe it.
        default:
            break;
    }
}

}  // namespace

void WriteEventRecord(ChunkWriter& out, int32_t subtype, int32_t codeIndex) {
    out.I32(subtype);
    out.U32(1);  // one action
    Label action = out.NewLabel();
    out.Ref(action);
    // The action follows its own reference directly, so an event record is one unbroken run of
    // bytes.
    out.Place(action);
    out.Zeros(32);
    out.I32(codeIndex);
}

bool WriteObjects(GameDataBuilder& builder, const AssetTable<ObjectRecord>& objects, const CodeNameTable& code,
                  std::string* error, uint8_t formatVersion) {
    // Resolve every name first, so that a bad name fails before anything is written.
    struct Resolved {
        int32_t parent;
        std::vector<std::vector<std::pair<int32_t, int32_t>>> events;  // by type: (subtype, code index)
    };
    // Parallel to objects.Entries(): resolved[i] belongs to entry i.
    std::vector<Resolved> resolved(objects.Entries().size());
    for (size_t i = 0; i < objects.Entries().size(); ++i) {
        const auto& entry = objects.Entries()[i];
        const std::string owner = "object '" + entry.name + "'";
        Resolved& r = resolved[i];
        // The lookup uses the complete table, so an object may name a parent that is listed after
        // it.
        if (!ObjectIndex(objects, entry.value.parent, owner + " parent", &r.parent, error)) return false;
        // Gives every type an empty list up front. Types without handlers are then still written,
        // with a zero count, and the slot indexed below exists.
        r.events.resize(kEventTypeSlots);
        for (const ObjectEventRecord& event : entry.value.events) {
            // Must precede the use of the type as an index into r.events.
            if (event.type < 0 || event.type >= kEventTypeSlots) {
                *error = owner + ": event type " + std::to_string(event.type) + " out of range";
                return false;
            }
            // A partner's name replaces the given subtype: if collisionWith names the object with
            // index 7, 7 is stored. The test for an empty name is needed because ObjectIndex would
            // otherwise overwrite the given number with -1.
            int32_t subtype = event.subtype;
            if (!event.collisionWith.empty() &&
                !ObjectIndex(objects, event.collisionWith, owner + " collision", &subtype, error)) {
                return false;
            }
            int32_t codeIndex = -1;
            if (!CodeIndex(code, event.code, owner, &codeIndex, error)) return false;
            // Events are grouped by type only; within a type they keep the order of the source
            // record. An event without code is kept too, with code index -1.
            r.events[size_t(event.type)].emplace_back(subtype, codeIndex);
        }
    }
    // The builder is first touched here, after the last name has resolved, so the early returns
    // above leave it unchanged.
    ChunkWriter& w = builder.Chunk("OBJT");
    std::unordered_map<const void*, size_t> position;
    // The write callback receives an entry but no index, so the entry's address leads back to its
    // slot in resolved. This needs the callback to be given the table's own entries, not copies,
    // and the table to stay unchanged meanwhile.
    for (size_t i = 0; i < objects.Entries().size(); ++i) position[&objects.Entries()[i]] = i;
    return WriteAssetList(
        w, objects,
        [&](ChunkWriter& out, const AssetTable<ObjectRecord>::Entry& entry) {
            const ObjectRecord& o = entry.value;
            const Resolved& r = resolved[position[&entry]];
            out.String(entry.name);
            out.I32(o.sprite);
            out.U32(o.visible ? 1 : 0);
            out.U32(o.managed ? 1 : 0);
            out.U32(o.solid ? 1 : 0);
            out.I32(o.depth);
            out.U32(o.persistent ? 1 : 0);
            out.I32(r.parent);
            out.I32(o.mask);
            // Below version 6 the event table comes right after the mask, so none of these fields
            // may be written there.
            if (formatVersion >= 6) {
                out.U32(o.usesPhysics ? 1 : 0);
                out.U32(o.sensor ? 1 : 0);
                out.I32(o.shape);
                out.F32(o.density);
                out.F32(o.restitution);
                out.I32(o.collisionGroup);
                out.F32(o.linearDamping);
                out.F32(o.angularDamping);
                // Counts points, not floats: six floats give 3. The count stands before the
                // version 9 fields, while the points themselves come after them.
                out.U32(static_cast<uint32_t>(o.points.size() / 2));
                if (formatVersion >= 9) {
                    out.F32(o.friction);
                    out.U32(o.awake ? 1 : 0);
                    out.U32(o.kinematic ? 1 : 0);
                }
                // Stops before an unpaired last float, in step with the halved count: seven floats
                // give a count of 3 and three pairs.
                for (size_t p = 0; p + 1 < o.points.size(); p += 2) {
                    out.F32(o.points[p]);
                    out.F32(o.points[p + 1]);
                }
            }
            // Event table: one list per type, each a list of event records with one action.
            WriteRecordList(out, kEventTypeSlots, [&](size_t t) {
                // The outer list has 15 entries for every object. One with a single step handler
                // writes a count of 1 in list 3 and a count of 0 in the other fourteen.
                const auto& events = r.events[t];
                WriteRecordList(out, events.size(),
                                [&](size_t e) { WriteEventRecord(out, events[e].first, events[e].second); });
            });
        },
        error);
}

bool WriteRooms(GameDataBuilder& builder, const AssetTable<RoomSourceRecord>& rooms,
                const AssetTable<ObjectRecord>& objects, const CodeNameTable& code, std::string* error,
                uint32_t* lastId, uint8_t formatVersion) {
    // Resolve names and hand out instance ids first.
    std::set<uint32_t> taken;
    // Collects the given ids of all rooms before any id is generated, because ids are unique
    // across rooms. Done room by room, an id generated for the first room could equal one given in
    // the second.
    for (const auto& entry : rooms.Entries()) {
        for (const RoomInstancePlacement& placed : entry.value.instances) {
            // insert reports whether the id was new, so one call both checks and records it.
            if (placed.id && !taken.insert(*placed.id).second) {
                *error = "room '" + entry.name + "': instance id " + std::to_string(*placed.id) + " is used twice";
                return false;
            }
        }
    }
    struct ResolvedInstance {
        // Indices resolved from names, -1 where the placement leaves the name empty.
        int32_t object, creation, preCreate;
        uint32_t id;
    };
    struct ResolvedRoom {
        int32_t creation;
        std::vector<int32_t> viewObjects;
        std::vector<ResolvedInstance> instances;
        std::vector<std::vector<uint32_t>> layerInstances;  // per layer: its ids, then its placements'
    };
    std::vector<ResolvedRoom> resolved(rooms.Entries().size());
    // Shared by all rooms, so generated ids continue from one room to the next in table order.
    uint32_t nextId = kFirstPlacedInstanceId;
    uint32_t highest = 0;
    for (size_t i = 0; i < rooms.Entries().size(); ++i) {
        const auto& entry = rooms.Entries()[i];
        const RoomSourceRecord& room = entry.value;
        const std::string owner = "room '" + entry.name + "'";
        ResolvedRoom& r = resolved[i];
        if (room.backgrounds.size() > 8 || room.views.size() > 8) {
            *error = owner + ": at most 8 backgrounds and 8 views";
            return false;
        }
        if (!CodeIndex(code, room.creationCode, owner + " creation code", &r.creation, error)) return false;
        for (const RoomViewRecord& view : room.views) {
            int32_t object = -1;
            if (!ObjectIndex(objects, view.object, owner + " view", &object, error)) return false;
            // Every view adds an entry, even -1 for no object, so that viewObjects[i] matches
            // views[i] when written.
            r.viewObjects.push_back(object);
        }
        for (const RoomInstancePlacement& placed : room.instances) {
            ResolvedInstance ri{};
            if (!ObjectIndex(objects, placed.object, owner + " instance", &ri.object, error)) return false;
            if (!CodeIndex(code, placed.creationCode, owner + " instance creation code", &ri.creation, error) ||
                !CodeIndex(code, placed.preCreateCode, owner + " instance pre-create code", &ri.preCreate, error)) {
                return false;
            }
            if (placed.id) {
                ri.id = *placed.id;
            } else {
                while (taken.count(nextId) != 0) ++nextId;
                // The increment keeps a generated id from being handed out again, so it need not
                // go into taken. With 100000 and 100002 given, three placements without ids get
                // 100001, 100003 and 100004.
                ri.id = nextId++;
            }
            // Covers given and generated ids alike, and stays 0 when no room places an instance.
            // Ids that appear only in a layer's own list do not count.
            highest = std::max(highest, ri.id);
            // Added in placement order, so r.instances[p] and room.instances[p] describe the same
            // instance. The layer step below and the writer rely on this.
            r.instances.push_back(ri);
        }
        // Runs whatever the room's dataLevel is, so an unknown layer name fails even where layers
        // are not written.
        r.layerInstances.resize(room.layers.size());
        for (size_t l = 0; l < room.layers.size(); ++l) r.layerInstances[l] = room.layers[l].instanceIds;
        // A separate loop after the one above, because it needs the final ids. A layer that lists
        // 5 and is named by a placement with id 9 ends up with 5, 9.
        for (size_t p = 0; p < room.instances.size(); ++p) {
            const std::string& layer = room.instances[p].layer;
            if (layer.empty()) continue;
            // Finds the first layer with both the right name and kind 2, passing over layers of
            // other kinds that share the name. Reaching the layer count means there is none.
            size_t l = 0;
            while (l < room.layers.size() && (room.layers[l].name != layer || room.layers[l].kind != 2)) ++l;
            if (l == room.layers.size()) {
                *error = owner + ": instance " + std::to_string(r.instances[p].id) + " names no instance layer '" +
                         layer + "'";
                return false;
            }
            r.layerInstances[l].push_back(r.instances[p].id);
        }
    }
    // Set before anything is written, so it is filled even if WriteAssetList then fails. The error
    // returns above leave it as it was.
    if (lastId != nullptr) *lastId = highest;
    std::unordered_map<const void*, size_t> position;
    // The same way back from an entry's address to its resolved slot as in WriteObjects.
    for (size_t i = 0; i < rooms.Entries().size(); ++i) position[&rooms.Entries()[i]] = i;
    ChunkWriter& w = builder.Chunk("ROOM");
    return WriteAssetList(
        w, rooms,
        [&](ChunkWriter& out, const AssetTable<RoomSourceRecord>::Entry& entry) {
            const RoomSourceRecord& room = entry.value;
            const ResolvedRoom& r = resolved[position[&entry]];
            // The fixed fields refer to lists that come later, so the labels are made first.
            // Layers and sequences are placed only at certain data levels, and their references
            // must be written under the same conditions.
            Label backgrounds = out.NewLabel(), views = out.NewLabel(), instances = out.NewLabel(),
                  tiles = out.NewLabel(), layers = out.NewLabel(), sequences = out.NewLabel();
            out.String(entry.name);
            if (room.caption.empty()) {
                out.NoString();
            } else {
                out.String(room.caption);
            }
            out.I32(room.width);
            out.I32(room.height);
            out.I32(room.speed);
            out.U32(room.persistent ? 1 : 0);
            out.U32(room.colour);
            out.U32(room.showColour ? 1 : 0);
            out.I32(r.creation);
            // Bit 2 is inverted: it is set when the display buffer is not cleared. The data level
            // starts at bit 16. Views enabled, no clearing and level 2 give 1 + 4 + 0x20000 =
            // 0x20005.
            out.U32((room.viewsEnabled ? 1u : 0u) | (room.viewShowColour ? 2u : 0u) |
                    (room.clearDisplayBuffer ? 0u : 4u) | (room.dataLevel << 16));
            out.Ref(backgrounds);
            out.Ref(views);
            out.Ref(instances);
            out.Ref(tiles);
            // Formats before 6 get 0 even if the room asks for physics, but the field keeps its
            // place.
            out.U32(formatVersion >= 6 && room.physics ? 1 : 0);
            out.Zeros(16);
            out.F32(room.gravityX);
            out.F32(room.gravityY);
            out.F32(room.pixelsToMetres);
            // Both slots are filled at every level, so the fixed part keeps one size: zeros below
            // 2, a layer reference and 0 at 2, two references from 3 up.
            if (room.dataLevel >= 2) {
                out.Ref(layers);
                if (room.dataLevel >= 3) {
                    out.Ref(sequences);
                } else {
                    out.U32(0);
                }
            } else {
                out.Zeros(8);
            }
            // Lists, then their records.
            auto list = [&](Label label, size_t count, auto writeRecord) {
                // Empty lists are placed too, with a zero count, so the references above always
                // have a target.
                out.Place(label);
                WriteRecordList(out, count, writeRecord);
            };
            list(backgrounds, room.backgrounds.size(), [&](size_t i) {
                const RoomBackgroundRecord& b = room.backgrounds[i];
                out.U32(b.visible ? 1 : 0);
                out.U32(b.foreground ? 1 : 0);
                out.I32(b.index);
                out.I32(b.x);
                out.I32(b.y);
                out.U32(b.tileX ? 1 : 0);
                out.U32(b.tileY ? 1 : 0);
                out.I32(b.hspeed);
                out.I32(b.vspeed);
                out.U32(b.stretch ? 1 : 0);
            });
            list(views, room.views.size(), [&](size_t i) {
                const RoomViewRecord& v = room.views[i];
                out.U32(v.enabled ? 1 : 0);
                // The row ends with the resolved index of the followed object, in place of the
                // name held by the view.
                for (int32_t value : {v.x, v.y, v.width, v.height, v.portX, v.portY, v.portWidth, v.portHeight,
                                      v.borderX, v.borderY, v.hspeed, v.vspeed, r.viewObjects[i]}) {
                    out.I32(value);
                }
            });
            list(instances, room.instances.size(), [&](size_t i) {
                const RoomInstancePlacement& p = room.instances[i];
                // Position and appearance come from the placement, while the id and the indices
                // come from the resolved twin at the same i.
                const ResolvedInstance& ri = r.instances[i];
                out.I32(p.x);
                out.I32(p.y);
                out.I32(ri.object);
                out.U32(ri.id);
                out.I32(ri.creation);
                out.F32(p.xscale);
                out.F32(p.yscale);
                out.F32(p.imageSpeed);
                out.I32(p.imageIndex);
                out.U32(p.colour);
                out.F32(p.angle);
                out.I32(ri.preCreate);
            });
            list(tiles, room.tiles.size(), [&](size_t i) {
                const RoomTilePlacement& t = room.tiles[i];
                for (int32_t value : {t.x, t.y, t.background, t.sourceLeft, t.sourceTop, t.width, t.height, t.depth}) {
                    out.I32(value);
                }
                // Written as given: tile ids take no part in the check for repeated instance ids
                // or in *lastId.
                out.U32(t.id);
                out.F32(t.xscale);
                out.F32(t.yscale);
                out.U32(t.colour);
            });
            if (room.dataLevel >= 2) {
                out.Place(layers);
                WriteRecordList(out, room.layers.size(),
                                [&](size_t l) { WriteLayer(out, room.layers[l], r.layerInstances[l]); });
            }
            if (room.dataLevel >= 3) {
                out.Place(sequences);
                // Holds plain indices straight after the count, with no references, which is why
                // it does not go through WriteRecordList.
                out.I32(int32_t(room.sequences.size()));
                for (int32_t index : room.sequences) out.I32(index);
            }
        },
        error);
}

}  // namespace gamedata
