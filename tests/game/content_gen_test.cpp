// The stand-in asset generator: the committed content is exactly what it writes, the sprite fonts
// are FreeType's glyphs in the game's character maps, and a bad description fails naming the key.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "content_gen.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;

// The stream is opened in binary mode so the bytes arrive untranslated. A file that cannot be
// opened reads as an empty string, so a frame or asset that is absent on one side shows up as a
// difference, not as an exception.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whatever an earlier run left under the same name is deleted first. The tests list or overwrite
// what is in here, so leftovers from a run that stopped before its own cleanup would otherwise
// count as fresh output.
fs::path TempDir(const char* name) {
    const fs::path dir = fs::temp_directory_path() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

const fs::path kContent = fs::path(QP_SOURCE_DIR) / "content";
const std::string kSpec = std::string(QP_SOURCE_DIR) + "/tools/content-gen/assets.json";
// The folders of content/ that the generator owns whole.
const char* const kGeneratedFolders[] = {"sprites", "sounds", "fonts", "shaders", "tilesets"};

TEST(ContentGenerator, CommittedContentIsWhatTheGeneratorWrites) {
    const fs::path out = TempDir("content-gen-run");
    std::string error;
    // A failed run has to end the test here: the loop below opens folders under out, and
    // directory_iterator throws on a folder that does not exist.
    ASSERT_TRUE(contentgen::GenerateContent(kSpec, out.string(), &error)) << error;
    size_t files = 0;
    for (const char* folder : kGeneratedFolders) {
        // Directory iteration has no defined order, so the names go into sets before they are
        // compared.
        std::set<std::string> written, committed;
        for (const auto& e : fs::directory_iterator(out / folder)) written.insert(e.path().filename().string());
        for (const auto& e : fs::directory_iterator(kContent / folder)) committed.insert(e.path().filename().string());
        // No stale file left behind in content/, none missing from it.
        EXPECT_EQ(written, committed) << folder;
        for (const std::string& name : written) {
            ++files;
            // The comparison sits inside EXPECT_TRUE so that a mismatch prints the file's name and
            // not two binary blobs.
            EXPECT_TRUE(ReadBytes(out / folder / name) == ReadBytes(kContent / folder / name))
                << folder << "/" << name << " differs from a fresh run: rerun content-gen";
        }
    }
    // Two empty folders would compare equal, so this floor keeps the test from passing when hardly
    // anything was compared.
    EXPECT_GT(files, 500u);
    fs::remove_all(out);
}

TEST(ContentGenerator, SpriteFontFramesAreFreeTypeGlyphsInTheCharacterMapOrder) {
    // The three character maps the fonts are built with, in frame order, and the face's size in the
    // cells: the menu's font (drawn in lines 10 pixels apart) a pixel smaller, so its lines do not touch.
    const struct {
        const char* sprite;
        // A character's position is its frame number: in spr_font_small the space is 0, the digits
        // 1 to 9 are 1 to 9, the digit 0 is 10 and A is 11, so A must be in spr_font_small_11.png.
        std::string map;
        int pixelSize;
    } fonts[] = {
        {"spr_font_big", "!@#$%&*()_+~`-={}|[]\\':;\",./<>? 1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ", 9},
        {"spr_font_medium", " !@#$%&()-=+[]/?;:.,><'\"1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ", 10},
        {"spr_font_small", " 1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ!@?=:[]-+.,", 10},
    };
    const contentgen::GlyphCellLayout& cells = contentgen::kGlyphCells;
    for (const auto& font : fonts) {
        size_t frames = 0;
        // Counts up from frame 0 and stops at the first number without a file, so a gap in the
        // numbering makes the count too small and an extra frame at the end makes it too large.
        while (fs::exists(kContent / "sprites" / (std::string(font.sprite) + "_" + std::to_string(frames) + ".png")))
            ++frames;
        // The loop below indexes the map by frame number, so the two lengths must agree before it
        // starts.
        ASSERT_EQ(frames, font.map.size()) << font.sprite;
        for (size_t i = 0; i < frames; ++i) {
            contentgen::Image cell;
            std::vector<uint8_t> png;
            std::string error;
            // The cast through uint8_t keeps a char with its top bit set from being sign-extended
            // into a huge code point where char is signed.
            ASSERT_TRUE(contentgen::RenderGlyphCell(cells.face, font.pixelSize, char32_t(uint8_t(font.map[i])),
                                                    cells.width, cells.height, cells.penX, cells.baseline, &cell,
                                                    &error))
                << error;
            ASSERT_TRUE(contentgen::EncodePng(cell, &png, &error)) << error;
            const std::string frame = std::string(font.sprite) + "_" + std::to_string(i) + ".png";
            // Whole PNG files are compared, not decoded pixels, so a change in how EncodePng
            // compresses fails here even when the glyphs look the same.
            EXPECT_TRUE(ReadBytes(kContent / "sprites" / frame) == std::string(png.begin(), png.end()))
                << frame << " is not the glyph of '" << font.map[i] << "'";
        }
    }
    // The glyph cells hold ink: a digit is not an empty cell.
    contentgen::Image zero;
    std::string error;
    ASSERT_TRUE(contentgen::RenderGlyphCell(cells.face, cells.pixelSize, U'0', cells.width, cells.height, cells.penX,
                                            cells.baseline, &zero, &error));
    int inked = 0;
    // Each comparison adds 0 or 1, so inked ends as the number of pixels more than about half
    // opaque. The byte comparisons above would also hold if both sides were blank.
    for (int y = 0; y < zero.height; ++y)
        for (int x = 0; x < zero.width; ++x) inked += zero.Alpha(x, y) > 128;
    EXPECT_GT(inked, 10);
}

TEST(ContentGenerator, BadDescriptionsFailNamingFileAndKey) {
    const fs::path dir = TempDir("content-gen-bad");
    // Each description breaks one rule, so the message can be tied to it. For the floors, 100 is
    // not a multiple of 32, while 672 is 21 times 32 and so passes that rule but lies outside a
    // 640 by 360 room.
    const struct {
        const char* json;
        // Only a part of the message, searched for anywhere in it; some entries stop early and
        // leave the rest of the wording free.
        const char* expected;
    } cases[] = {
        {R"({"sprites": [], "songs": []})", "songs: unknown key"},
        {R"({"sprites": [{"index": 3, "size": [8, 8], "shape": "flat"}]})", "sprites[0].name: missing"},
        {R"({"sprites": [{"name": "s", "index": 3, "size": [8, 8], "shape": "flat", "mask": [0, 0, 8, 7]}]})",
         "sprites[0].mask: must lie inside the frame"},
        {R"({"sprites": [{"name": "s", "index": 3, "size": [8, 8], "shape": "cloud"}]})", "sprites[0] (s): unknown shape 'cloud'"},
        {R"({"sprites": [{"name": "s", "index": 3, "size": [8, 8], "shape": "flat", "colour": "red"}]})",
         "sprites[0].colour: expected #rrggbb"},
        {R"({"sprites": [{"name": "s", "index": 3, "size": [8, 10], "shape": "glyphs", "glyphs": "A", "pixel_size": 12}]})",
         "sprites[0].pixel_size: out of range 6 to 10"},
        {R"({"sounds": [{"name": "a", "index": 0, "wave": "sine"}]})", "sounds[0].wave: expected"},
        {R"({"sounds": [{"name": "a", "index": 0, "ms": 0}]})", "sounds[0].ms: out of range"},
        {R"({"shaders": [{"name": "a", "index": 0, "program": "blur"}]})", "shaders[0].program: expected \"flash\""},
        {R"({"tileset": {"index": 0}})", "tileset.name: missing"},
        {R"({"sprites": {}})", "sprites: expected an array"},
        {R"({"rooms": [{"name": "r", "index": 0, "size": [640, 360], "layers": "cave"}]})", "rooms[0].layers: expected"},
        {R"({"rooms": [{"name": "r", "index": 0, "size": [640, 360], "layers": "level", "floors": [[0, 100, 320]]}]})",
         "rooms[0].floors[0]: expected multiples of 32"},
        {R"({"rooms": [{"name": "r", "index": 0, "size": [640, 360], "layers": "level", "floors": [[0, 672, 320]]}]})",
         "rooms[0].floors[0]: must be a non-empty area inside the room"},
        {R"({"rooms": [{"name": "r", "index": 0, "size": [640, 360], "layers": "menu",
             "instances": [["obj_player", 0, 0, "battlefield"]]}]})",
         "rooms[0].instances[0]: layer 'battlefield' is no instances layer"},
        {R"([1, 2)", "cannot read the description"},
    };
    for (const auto& c : cases) {
        const fs::path spec = dir / "assets.json";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the generator reads it. Opening it also truncates, so nothing of a
        // longer earlier case remains.
        std::ofstream(spec) << c.json;
        // Declared inside the loop so that a message from the previous case cannot satisfy this
        // one.
        std::string error;
        EXPECT_FALSE(contentgen::GenerateContent(spec.string(), (dir / "out").string(), &error)) << c.json;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.json << " gave: " << error;
        EXPECT_NE(error.find(spec.string()), std::string::npos) << error;
    }
    fs::remove_all(dir);
}

}  // namespace
