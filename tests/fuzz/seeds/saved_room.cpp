// Writes the seed corpus of fuzz_saved_room: the saved state of a room with a layer of every saved
// element kind, a layer without a name, and active and deactivated instances with variables.
#include <cstdio>
#include <fstream>
#include <string>

#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_string.h"
#include "objects/object_def.h"
#include "rooms/layers.h"
#include "rooms/room.h"

namespace {

// Saves one room twice through ByteValueBuffer, first with only a caption and then after main has
// filled it. The object and layer set-up runs before the room is touched. Layers and their
// elements are added first, then two instances, one of which is moved from the active to the
// deactivated list. Each state gets its own buffer, so the second file does not begin with the
// first.
void Save(const std::string& dir, const char* name, const ByteValueBuffer& buffer) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(buffer.Data()), std::streamsize(buffer.Size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_saved_room DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    Object_Init();
    Layer_InitPools();
    CRoom room;
    room.caption = "Seed";
    ByteValueBuffer empty;
    room.SaveToBuffer(empty);
    Save(dir, "empty_room", empty);

    CRoomLayer* layer = Layer_Create(&room, 10, "Scenery");
    auto* back = static_cast<LayerElementBackground*>(Layer_NewElement(kElementBackground));
    back->properties = new BackgroundProperties();
    Layer_AddElement(&room, layer, back, false);
    auto* map = static_cast<LayerElementTilemap*>(Layer_NewElement(kElementTilemap));
    // The grid gets its size before a cell is set; with 3 columns and 2 rows, cell (1, 1) is the
    // middle of the last row.
    Tilemap_Resize(map, 3, 2);
    map->SetCell(1, 1, 0x80000005);
    Layer_AddElement(&room, layer, map, false);
    Layer_AddElement(&room, layer, Layer_NewElement(kElementSprite), false);
    Layer_AddElement(&room, layer, Layer_NewElement(kElementTile), false);
    Layer_Create(&room, -5, nullptr);
    CInstance* made[2];
    for (int i = 0; i < 2; ++i) {
        made[i] = new CInstance(float(10 * i), 4.0f, 100000 + i, Object_InternalIndex(), false);
        // Registered as a root so the collector treats the instance as reachable.
        GC_AddRoot(made[i]);
        room.active.Append(made[i]);
    }
    RValue_FromReal(*QPObjectBase::SlotById(made[0], 100001), 2.5);
    RValue_FromText(*QPObjectBase::SlotById(made[1], 100002), "seed");
    // Taken out of the active list before joining the other one, with the flags set to match, so
    // list and flags agree when the room is saved.
    room.active.Unlink(made[1]);
    made[1]->flags |= INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_IN_DEACTIVATED_LIST;
    room.deactivated.Append(made[1]);
    ByteValueBuffer full;
    room.SaveToBuffer(full);
    Save(dir, "room_with_layers_and_instances", full);
    return 0;
}
