// The "collision" tile set: a strip of 32 x 32 tiles whose tile 0 is empty; every other tile is
// ground (the collision scripts only test for a tile that is not 0).
#include <filesystem>

#include "gen_internal.h"

namespace contentgen {

bool WriteTileset(json_object* tileset, const std::string& specFile, const std::string& outDir, std::string* error) {
    SpecReader r(tileset, specFile + ": tileset", error);
    const std::string name = r.Str("name");
    const int index = r.Int("index", 0, 0, 65535, true);
    const int tiles = r.Int("tiles", 4, 2, 64);
    const int64_t colour = ParseColour(r.Str("colour", "#8a8a90"));
    if (colour < 0) r.Fail("colour", "expected #rrggbb");
    if (!r.Ok()) return false;
    constexpr int kTile = 32;
    Image image(kTile * tiles, kTile);
    Noise noise(HashText(name));
    for (int t = 1; t < tiles; ++t) {
        const uint32_t base = Shade(uint32_t(colour), 80 + 10 * (t % 3));
        for (int y = 0; y < kTile; ++y)
            for (int x = 0; x < kTile; ++x) image.Set(t * kTile + x, y, y < 3 ? Shade(base, 130) : base);
        for (int i = 0; i < 24; ++i) {
            // One draw per declarator: the order of a call's arguments is the compiler's choice.
            const int x = noise.Range(0, kTile - 1), y = noise.Range(4, kTile - 1);
            image.Set(t * kTile + x, y, Shade(base, 60));
        }
    }
    std::vector<uint8_t> png;
    if (!EncodePng(image, &png, error)) return false;
    const std::filesystem::path folder = std::filesystem::path(outDir) / "tilesets";
    JsonText json;
    json.Int("index", index).Str("image", name + ".png").Int("tile_width", kTile).Int("tile_height", kTile);
    json.Raw("offset", "[0, 0]").Raw("separation", "[0, 0]");
    return WriteFileBytes((folder / (name + ".png")).string(), png.data(), png.size(), error) &&
           WriteFileText((folder / (name + ".json")).string(), json.Text(), error);
}

}  // namespace contentgen
