// Writes the seed corpus of fuzz_camera_list: an empty list, cameras in slots 0 and 3 (one following
// an object with scripts and a perspective projection), a list with a capacity above its cameras, and
// one holding the highest id a list may hold.
#include <cstdio>
#include <string>
#include <vector>

#include "core/runtime/rvalue.h"
#include "rooms/cameras.h"
#include "seed_files.h"

namespace {

void Save(const std::string& dir, const char* name) {
    ByteValueBuffer buffer;
    Camera_List().SaveToBuffer(buffer);
    Seed_Save("seed_camera_list", dir, name, std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_camera_list DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    CCameraList& list = Camera_List();
    list.Clear();
    Save(dir, "empty");

    for (int i = 0; i < 4; ++i) list.CreateFromRoomView(float(i * 10), 0, 640, 360, 32, 32, -1, 4, i);
    list.Destroy(1);
    list.Destroy(2);
    CViewCamera* follower = list.Find(3);
    RValue script{};
    RValue_FromReal(script, 2);
    follower->SetBeginScript(script);
    follower->BuildPerspective(320, 180);
    Save(dir, "slots_0_and_3");

    list.Add(new CViewCamera, 40);
    Save(dir, "sparse");

    // The highest ids a saved list may hold.
    list.Add(new CViewCamera, kCameraListMaxCapacity - 1);
    Save(dir, "near_the_limit");
    list.Clear();
    return Seed_Failed() ? 1 : 0;
}
