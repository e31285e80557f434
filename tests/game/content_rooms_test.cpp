// The game's rooms as the data file built from content/ carries them: each room started first, after
// the game's start script, runs ten frames with no script error; it holds the instances its source
// places, and its picture shows the background layers, the collision tiles and the placed instances'
// sprites where the room's source puts them. The expected picture is worked out from the source files
// themselves (sprites' PNG frames, the tile set, the layers), so a regenerated content/ needs nothing
// regenerated here.
#include <json-c/json.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "level_game_support.h"
#include "runner/test_entry.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;

const fs::path kContent = fs::path(QP_SOURCE_DIR) / "content";
constexpr int kViewWidth = 640, kViewHeight = 360;

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xAABBGGRR
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

Picture ReadPng(const fs::path& path) {
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return picture;
    }
    image.format = PNG_FORMAT_RGBA;
    picture.width = int(image.width), picture.height = int(image.height);
    picture.pixels.resize(size_t(picture.width) * size_t(picture.height));
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
        ADD_FAILURE() << path << ": " << image.message;
        picture = {};
    }
    return picture;
}

struct JsonFile {
    explicit JsonFile(const fs::path& path) : root(json_object_from_file(path.c_str())) {
        EXPECT_NE(root, nullptr) << path;
    }
    ~JsonFile() { json_object_put(root); }
    json_object* root;
};

json_object* Get(json_object* o, const char* key) {
    json_object* value = nullptr;
    return json_object_object_get_ex(o, key, &value) ? value : nullptr;
}
int Int(json_object* o, const char* key, int fallback = 0) {
    json_object* v = Get(o, key);
    return v ? int(json_object_get_int(v)) : fallback;
}

// The picture the room's source promises for its first view: every pixel that the room's layers
// decide on their own, drawn back to front; a pixel stays undecided where a partly transparent
// texel, an animated sprite's changing frames or two instances of one layer meet.
class ExpectedPicture {
public:
    ExpectedPicture(int viewX, int viewY) : m_viewX(viewX), m_viewY(viewY) {
        m_pixels.assign(size_t(kViewWidth * kViewHeight), 0xFF000000u);  // the room's black
        m_decided.assign(m_pixels.size(), true);
    }

    // A layer's picture at a room position; `owner` tells overlapping instances of one layer apart.
    void Draw(const std::vector<Picture>& frames, int left, int top, int owner) {
        const Picture& first = frames[0];
        for (int y = 0; y < first.height; ++y) {
            const int sy = top + y - m_viewY;
            if (sy < 0 || sy >= kViewHeight) continue;
            for (int x = 0; x < first.width; ++x) {
                const int sx = left + x - m_viewX;
                if (sx < 0 || sx >= kViewWidth) continue;
                const uint32_t texel = first.At(x, y);
                bool steady = true;
                for (const Picture& f : frames) steady &= f.At(x, y) == texel;
                const size_t i = size_t(sy * kViewWidth + sx);
                if ((texel >> 24) == 0 && steady) continue;
                const bool clash = owner >= 0 && m_owner.count(i) && m_owner[i] != owner && m_layerStamp[i] == m_layer;
                m_decided[i] = steady && (texel >> 24) == 0xFF && !clash;
                m_pixels[i] = texel;
                if (owner >= 0) m_owner[i] = owner, m_layerStamp[i] = m_layer;
                m_kind[i] = m_kindNow;
            }
        }
    }
    void BeginLayer(char kind) { ++m_layer, m_kindNow = kind; }

    // Leaves a box undecided: where an instance that moves or wobbles by itself is drawn.
    void Undecide(int left, int top, int width, int height) {
        for (int sy = std::max(0, top - m_viewY); sy < std::min(kViewHeight, top + height - m_viewY); ++sy)
            for (int sx = std::max(0, left - m_viewX); sx < std::min(kViewWidth, left + width - m_viewX); ++sx)
                m_decided[size_t(sy * kViewWidth + sx)] = false;
    }

    // Compares the read-back picture; counts the decided pixels of each kind that were compared.
    std::map<char, int> Compare(const std::vector<uint32_t>& got, std::string* firstMiss) const {
        std::map<char, int> compared;
        for (size_t i = 0; i < m_pixels.size(); ++i) {
            if (!m_decided[i] || m_kind.count(i) == 0) continue;
            ++compared[m_kind.at(i)];
            if (got[i] != m_pixels[i] && firstMiss->empty()) {
                char text[160];
                std::snprintf(text, sizeof text, "%c pixel (%d, %d): expected %08x, got %08x", m_kind.at(i),
                              int(i % kViewWidth), int(i / kViewWidth), m_pixels[i], got[i]);
                *firstMiss = text;
            }
        }
        return compared;
    }

private:
    int m_viewX, m_viewY;
    std::vector<uint32_t> m_pixels;
    std::vector<bool> m_decided;
    std::map<size_t, int> m_owner, m_layerStamp;
    std::map<size_t, char> m_kind;
    int m_layer = 0;
    char m_kindNow = ' ';
};

std::vector<Picture> SpriteFrames(const std::string& name, int* originX, int* originY) {
    JsonFile sprite(kContent / "sprites" / (name + ".json"));
    std::vector<Picture> frames;
    json_object* list = Get(sprite.root, "frames");
    for (size_t i = 0; i < json_object_array_length(list); ++i)
        frames.push_back(ReadPng(kContent / "sprites" / json_object_get_string(json_object_array_get_idx(list, i))));
    json_object* origin = Get(sprite.root, "origin");
    *originX = int(json_object_get_int(json_object_array_get_idx(origin, 0)));
    *originY = int(json_object_get_int(json_object_array_get_idx(origin, 1)));
    return frames;
}

std::string SpriteNameOfIndex(int index) {
    for (const auto& e : fs::directory_iterator(kContent / "sprites")) {
        if (e.path().extension() != ".json") continue;
        JsonFile sprite(e.path());
        if (Int(sprite.root, "index", -1) == index) return e.path().stem().string();
    }
    return "";
}

// How far an instance that moves by itself may have gone from its place in the first frames.
constexpr int kMovingMargin = 8;

// Builds the expected first view of a room from its source; the instances of `moving` objects leave
// their sprite's box, widened by kMovingMargin, undecided.
ExpectedPicture Expect(const std::string& room, const std::vector<std::string>& moving,
                       std::optional<std::pair<int, int>> view = std::nullopt) {
    JsonFile source(kContent / "rooms" / (room + ".json"));
    json_object* viewRect = Get(json_object_array_get_idx(Get(source.root, "views"), 0), "view");
    int viewX = int(json_object_get_int(json_object_array_get_idx(viewRect, 0)));
    int viewY = int(json_object_get_int(json_object_array_get_idx(viewRect, 1)));
    if (view) viewX = view->first, viewY = view->second;
    ExpectedPicture expected(viewX, viewY);
    json_object* layers = Get(source.root, "layers");
    std::vector<json_object*> order;
    for (size_t i = 0; i < json_object_array_length(layers); ++i) order.push_back(json_object_array_get_idx(layers, i));
    std::stable_sort(order.begin(), order.end(), [](json_object* a, json_object* b) { return Int(a, "depth") > Int(b, "depth"); });
    const Picture tileset = ReadPng(kContent / "tilesets" / "collision.png");
    json_object* instances = Get(source.root, "instances");
    for (json_object* layer : order) {
        const std::string kind = json_object_get_string(Get(layer, "kind"));
        const std::string name = json_object_get_string(Get(layer, "name"));
        if (kind == "background") {
            expected.BeginLayer('b');
            int ox = 0, oy = 0;
            const std::vector<Picture> frames = SpriteFrames(json_object_get_string(Get(layer, "sprite")), &ox, &oy);
            for (int x = Int(layer, "x"); x < viewX + kViewWidth; x += frames[0].width)
                if (x + frames[0].width > viewX) expected.Draw(frames, x, Int(layer, "y"), -1);
        } else if (kind == "tiles") {
            expected.BeginLayer('t');
            const int columns = Int(layer, "columns");
            json_object* tiles = Get(layer, "tiles");
            for (size_t i = 0; i < json_object_array_length(tiles); ++i) {
                const int tile = json_object_get_int(json_object_array_get_idx(tiles, i));
                if (tile == 0) continue;
                Picture cell;
                cell.width = cell.height = 32;
                for (int y = 0; y < 32; ++y)
                    for (int x = 0; x < 32; ++x) cell.pixels.push_back(tileset.At(tile * 32 + x, y));
                expected.Draw({cell}, int(i % size_t(columns)) * 32, int(i / size_t(columns)) * 32, -1);
            }
        } else {
            expected.BeginLayer('s');
            for (size_t i = 0; i < json_object_array_length(instances); ++i) {
                json_object* placed = json_object_array_get_idx(instances, i);
                if (name != json_object_get_string(Get(placed, "layer"))) continue;
                const std::string objectName = json_object_get_string(Get(placed, "object"));
                JsonFile object(kContent / "objects" / (objectName + ".json"));
                json_object* visible = Get(object.root, "visible");
                const int sprite = Int(object.root, "sprite", -1);
                if (sprite < 0 || (visible && !json_object_get_boolean(visible))) continue;
                int ox = 0, oy = 0;
                const std::vector<Picture> frames = SpriteFrames(SpriteNameOfIndex(sprite), &ox, &oy);
                const int left = Int(placed, "x") - ox, top = Int(placed, "y") - oy;
                if (std::find(moving.begin(), moving.end(), objectName) != moving.end()) {
                    expected.Undecide(left - kMovingMargin, top - kMovingMargin, frames[0].width + 2 * kMovingMargin,
                                      frames[0].height + 2 * kMovingMargin);
                } else {
                    expected.Draw(frames, left, top, int(i));
                }
            }
        }
    }
    return expected;
}

// How many instances of each object the room's source places.
std::map<std::string, int> PlacedCounts(const std::string& room) {
    JsonFile source(kContent / "rooms" / (room + ".json"));
    std::map<std::string, int> counts;
    json_object* instances = Get(source.root, "instances");
    for (size_t i = 0; i < json_object_array_length(instances); ++i)
        ++counts[json_object_get_string(Get(json_object_array_get_idx(instances, i), "object"))];
    return counts;
}

struct RoomCase {
    const char* room;
    int level;                          // global.level the game's flow has set on the way in (0: none)
    int backgrounds, tiles, sprites;    // background (b), tile (t), sprite (s) pixels compared at least
    std::vector<std::string> moving;    // objects whose instances move or wobble from the first step
    std::vector<std::string> removed;   // objects destroyed after the first frame, before the picture
};

void PrintTo(const RoomCase& c, std::ostream* out) { *out << c.room; }

// The shipped data file, with its audio group files beside it as the builder tool writes them: built
// once for the test program (each room's run only reads it). The GL driver stays loaded between runs
// (GameRunTest), as in a game's one run: the driver's libraries leave a few bytes behind each time
// they are unloaded, which the leak checker reports from code it can no longer name.
class ContentRooms : public GameRunTest, public testing::WithParamInterface<RoomCase> {
protected:
    static void SetUpTestSuite() {
        GameRunTest::SetUpTestSuite();
        s_data = level_test::ContentData();
        ASSERT_NE(s_data, "");
    }
    static std::string s_data;
};
std::string ContentRooms::s_data;

class ContentSuits : public ContentRooms {
protected:
    // Nothing here reads pixels back.
    level_test::RecordedDisplay display;
};

// A room of the order, started first: ten frames, no script error, its instances and its picture.
TEST_P(ContentRooms, RunsFirstWithItsInstancesLayersTilesAndSpritesInPlace) {
    const RoomCase& room = GetParam();
    level_test::GameModuleForTest module({});  // the game's own code table
    std::map<std::string, int> countsAtStart;
    const std::map<std::string, int> placed = PlacedCounts(room.room);
    std::vector<uint32_t> picture;
    RunnerTestOptions options;
    options.dataFile = s_data;
    options.frames = 10;
    options.firstRoom = room.room;  // with the game's start script
    options.beforeFirstRoom = [&](RunnerTestWatch& w) {
        if (room.level > 0) w.SetGlobal("level", room.level);
        for (const auto& [object, count] : placed) countsAtStart[object] = w.Count(object);
    };
    std::optional<std::pair<int, int>> view;
    options.afterFrame[10] = [&](RunnerTestWatch& w) {
        picture = w.Pixels(0, 0, kViewWidth, kViewHeight);
        // A level's camera has placed the view by now: the expected picture is drawn from there.
        if (room.level > 0) view = std::make_pair(int(*w.Global("x_camera_begin")), int(*w.Global("y_camera_begin")));
    };
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        for (const std::string& object : room.removed) EXPECT_GT(w.Destroy(object), 0) << object;
    };
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(run.framesRun, 10);
    EXPECT_TRUE(run.Logged("Runner_RunForTest: start script scp_test_start\n")) << run.Text();
    EXPECT_FALSE(run.Logged(std::string(92, '#'), true)) << run.Text();
    EXPECT_EQ(countsAtStart, placed);
    ASSERT_EQ(picture.size(), size_t(kViewWidth * kViewHeight));
    std::string miss;
    const std::map<char, int> compared = Expect(room.room, room.moving, view).Compare(picture, &miss);
    EXPECT_EQ(miss, "");
    auto count = [&](char kind) { return compared.count(kind) ? compared.at(kind) : 0; };
    EXPECT_GE(count('b'), room.backgrounds);
    EXPECT_GE(count('t'), room.tiles);
    EXPECT_GE(count('s'), room.sprites);
}

// Every room of the order. The menu's moon drifts from its first step and its logo wobbles; in the
// level rooms the hero plays its start animation, the car creeps and the platforms bob (the hero is
// most of what a level's first view shows of its sprites), and the view is wherever the level's
// camera put it. The second level's darkness covers the whole view: it goes
// after the first frame here (the light and its surface are the scenery tests' business).
const std::vector<std::string> kLevelMoving = {"obj_player", "obj_vehicle", "obj_platform_movement", "obj_platform_64",
                                               "obj_born_place"};
INSTANTIATE_TEST_SUITE_P(
    EachRoom, ContentRooms,
    testing::Values(RoomCase{"rm_intro", 0, 0, 0, 0, {}, {}},
                    // The menu's page (its texts and the arrow it makes) is drawn over the moon's ground: both go
                    // after the first frame, so the placed sprites are what the picture shows.
                    RoomCase{"rm_menu", 0, 0, 0, 200, {"obj_moon_menu", "obj_logo_menu"}, {"obj_menu", "obj_menu_arrow"}},
                    RoomCase{"rm_level_1", 1, 10000, 10000, 0, kLevelMoving, {}},
                    RoomCase{"rm_level_1_out", 2, 10000, 10000, 0, kLevelMoving, {}},
                    RoomCase{"rm_level_3", 3, 10000, 10000, 0, kLevelMoving, {}},
                    RoomCase{"rm_level_4", 4, 10000, 10000, 0, kLevelMoving, {}},
                    RoomCase{"rm_level_2", 2, 10000, 10000, 0, kLevelMoving, {"obj_surface_light"}},
                    RoomCase{"rm_level_5", 5, 10000, 10000, 0, kLevelMoving, {}},
                    RoomCase{"rm_level_6", 6, 10000, 10000, 0, kLevelMoving, {}},
                    RoomCase{"rm_level_7", 7, 10000, 10000, 0, kLevelMoving, {}},
                    RoomCase{"rm_level_6_out", 7, 10000, 10000, 0, kLevelMoving, {}},
                    RoomCase{"rm_credits", 0, 0, 0, 0, {}, {}},
                    RoomCase{"rm_secret", 0, 0, 0, 0, {}, {}},
                    RoomCase{"rm_ending", 0, 0, 0, 0, {}, {}},
                    RoomCase{"rm_story", 0, 0, 0, 0, {}, {}},
                    RoomCase{"rm_escape", 0, 0, 0, 0, {"obj_player_escape"}, {}}),
    [](const testing::TestParamInfo<RoomCase>& info) { return std::string(info.param.room); });


// A spare suit placed in a level room must still be there to pick up once it has come to rest: the
// suit ends itself below the camera window, so one placed where the room's first view cannot reach
// is gone in its first step. Each room that places one is started first and run until its suits
// have fallen to the ground.
TEST_F(ContentSuits, EveryPlacedSpareSuitLandsAndWaitsForTheHero) {
    level_test::GameModuleForTest module({});
    int rooms = 0;
    for (const auto& entry : fs::directory_iterator(kContent / "rooms")) {
        const std::string room = entry.path().stem().string();
        const std::map<std::string, int> placed = PlacedCounts(room);
        if (!placed.count("obj_suit") || room.rfind("rm_level_", 0) != 0) continue;
        SCOPED_TRACE(room);
        ++rooms;
        RunnerTestOptions options;
        options.dataFile = s_data;
        options.frames = 130;  // a suit falls a pixel a step, 120 of them from where the rooms place it
        options.firstRoom = room;
        options.beforeFirstRoom = [&](RunnerTestWatch& w) { w.SetGlobal("level", room[9] - '0'); };
        options.afterFrame[1] = [&](RunnerTestWatch& w) { EXPECT_EQ(w.Count("obj_suit"), placed.at("obj_suit")); };
        options.afterFrame[130] = [&](RunnerTestWatch& w) {
            EXPECT_EQ(w.Count("obj_suit"), placed.at("obj_suit"));
            EXPECT_EQ(w.Var("obj_suit", "vsp"), 0);  // resting on a tile
        };
        display.ForgetCallsEachFrame(options);
        const RunnerTestResult run = Runner_RunForTest(options);
        ASSERT_EQ(run.exitStatus, 0) << run.Text();
        EXPECT_FALSE(run.Logged(std::string(92, '#'), true)) << run.Text();
    }
    EXPECT_GE(rooms, 4);
}

// An enemy placed in a level room must still be there after the room's first steps: one that ends
// itself outside the camera's window (a killer ball past its right edge, a climbing eye above its
// climb line) would be gone before any player could meet it.
TEST_F(ContentSuits, EveryEnemyALevelRoomPlacesOutlivesItsFirstSteps) {
    level_test::GameModuleForTest module({});
    int rooms = 0;
    for (const auto& entry : fs::directory_iterator(kContent / "rooms")) {
        const std::string room = entry.path().stem().string();
        if (room.rfind("rm_level_", 0) != 0) continue;
        SCOPED_TRACE(room);
        ++rooms;
        std::map<std::string, int> placed;
        JsonFile source(entry.path());
        json_object* instances = Get(source.root, "instances");
        for (size_t i = 0; i < json_object_array_length(instances); ++i) {
            json_object* instance = json_object_array_get_idx(instances, i);
            if (std::string(json_object_get_string(Get(instance, "layer"))) == "enemies")
                ++placed[json_object_get_string(Get(instance, "object"))];
        }
        RunnerTestOptions options;
        options.dataFile = s_data;
        options.frames = 3;
        options.firstRoom = room;
        options.beforeFirstRoom = [&](RunnerTestWatch& w) { w.SetGlobal("level", room[9] - '0'); };
        options.afterFrame[3] = [&](RunnerTestWatch& w) {
            for (const auto& [object, count] : placed) EXPECT_EQ(w.Count(object), count) << object;
        };
        display.ForgetCallsEachFrame(options);
        const RunnerTestResult run = Runner_RunForTest(options);
        ASSERT_EQ(run.exitStatus, 0) << run.Text();
        EXPECT_FALSE(run.Logged(std::string(92, '#'), true)) << run.Text();
    }
    EXPECT_GE(rooms, 7);
}

}  // namespace
