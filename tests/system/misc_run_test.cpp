// Dates, variables by name and GIF recording in a running game: a builder-made data file whose
// "obj_main" Step event calls the built-ins as compiled game code does, beside two instances of
// "obj_other". Dates are built in UTC, whatever the process's zone.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/compiled_code.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "files/buffer.h"
#include "files/buffer_table.h"
#include "runner/compiled_game_support.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

// What the Step event observes, kept for the test body to check after the run has ended. Most
// numbers start at -1, a value their checks do not expect, so a step that stopped early cannot
// pass by accident.
struct Seen {
    int frame = 0;
    double epoch = -1;
    std::vector<std::string> errors;
    // variables
    int globalXKind = -1;
    double globalSetExists = -1, globalSetValue = -1;
    double allHas = -1, firstHas = -1, laterValue = -1;
    std::set<std::string> names;
    double count = -1, countAfterRemove = -1, existsAfterRemove = -1;
    double post = -1, pre = -1, afterPost = -1;
    double inherited = -1;
    bool staticIsLink = false;
    // A vector and not a set, so a name listed twice is kept as it came; the check then compares
    // only the set of names.
    std::vector<std::string> namesWithStatic;
    // gif
    double firstId = -1, reusedId = -1, added = -1, addedQuantised = -1, saved = -1;
    std::vector<uint8_t> gif;
    // These two start at 0 because the expected answer is the failure value -1; starting at -1
    // would hide a call that was not made.
    double savedAgain = 0, smallQuantised = 0, smallFixed = -1;
    std::vector<double> badSizes;
};
// Global because Step and RecordError are plain functions handed to the engine and have no other
// way to reach the test. The test resets it before each run.
Seen g_seen;

// Returns normally after noting the text, so the step goes on past an error raised on purpose.
void RecordError(const char* text) {
    g_seen.errors.emplace_back(text);
}

// The value is first bound to a new struct and then made a plain object, so that it can take
// variables by name.
RValue NewStruct() {
    RValue s;
    RValue_FromNewStruct(s);
    JS_MakePlainObject(&s);
    return s;
}

// A second value for the same struct, not a copy of its contents. Calls are given one of these
// while the caller's own value stays held until it is released. The copy is made undefined first,
// so the assignment replaces a defined value.
RValue Same(const RValue& value) {
    RValue copy;
    RValue_InitUndefined(copy);
    RValue_Assign(copy, value);
    return copy;
}

// Calls a built-in and returns its answer as a number; in this file Real does not make a script
// value, ScriptReal does.
double Real(CInstance* self, const char* name, std::vector<RValue> args) {
    return CallBuiltinReal(self, name, std::move(args));
}

void Dates(CInstance* self) {
    // Must come before the date is made, so that the call below runs with the time zone already
    // chosen.
    Real(self, "date_set_timezone", {ScriptReal(1)});
    g_seen.epoch =
        Real(self, "date_create_datetime",
             {ScriptReal(1970), ScriptReal(1), ScriptReal(1), ScriptReal(0), ScriptReal(0), ScriptReal(0)});
}

void Variables(CInstance* self) {
    // No global of this name has been set, and reading it gives undefined rather than an error.
    // The kind is noted before the value is released.
    RValue x = CallBuiltin(self, "variable_global_get", {ScriptText("x")});
    g_seen.globalXKind = RValue_Kind(x);
    RValue_Release(x);
    CallBuiltin(self, "variable_global_set", {ScriptText("total"), ScriptReal(7)});
    RValue globalExists = CallBuiltin(self, "variable_global_exists", {ScriptText("total")});
    g_seen.globalSetExists = RValue_GetReal(globalExists);
    g_seen.globalSetValue = Real(self, "variable_global_get", {ScriptText("total")});

    // Only the last instance of obj_other gets "hp": "all" still finds it.
    CallBuiltin(self, "variable_instance_set", {ScriptReal(100002), ScriptText("hp"), ScriptReal(3)});
    // The target -3 stands for all instances. The answer is 1 although 100001, asked on its own
    // just below, has no "hp".
    RValue all = CallBuiltin(self, "variable_instance_exists", {ScriptReal(-3), ScriptText("hp")});
    g_seen.allHas = RValue_GetReal(all);
    RValue first = CallBuiltin(self, "variable_instance_exists", {ScriptReal(100001), ScriptText("hp")});
    g_seen.firstHas = RValue_GetReal(first);
    g_seen.laterValue = Real(self, "variable_instance_get", {ScriptReal(100002), ScriptText("hp")});

    RValue s = NewStruct();
    for (const char* name : {"a", "b", "c"})
        CallBuiltin(self, "variable_struct_set", {Same(s), ScriptText(name), ScriptReal(1)});
    RValue names = CallBuiltin(self, "variable_struct_get_names", {Same(s)});
    // The kind is tested before each access, so an answer that is no array leaves the set empty
    // and the later check fails cleanly instead of reading a wrong pointer. A set is used because
    // the order of names is not part of the test.
    for (int32_t i = 0; RValue_Kind(names) == VALUE_ARRAY && i < names.array->Length(); ++i)
        g_seen.names.insert(RValue_TextOrEmpty(*names.array->ElementAt(i)));
    RValue_Release(names);
    g_seen.count = Real(self, "variable_struct_names_count", {Same(s)});
    CallBuiltin(self, "variable_struct_remove", {Same(s), ScriptText("b")});
    RValue exists = CallBuiltin(self, "variable_struct_exists", {Same(s), ScriptText("b")});
    g_seen.existsAfterRemove = RValue_GetReal(exists);
    g_seen.countAfterRemove = Real(self, "variable_struct_names_count", {Same(s)});

    CallBuiltin(self, "variable_struct_set", {Same(s), ScriptText("n"), ScriptReal(4)});
    // The two setters differ only in what they return, like n++ and ++n. With n at 4, the post
    // form stores 5 and returns the old 4; the pre form below stores 5 and returns the new 5.
    g_seen.post = Real(self, "variable_struct_set_post", {Same(s), ScriptText("n"), ScriptReal(5)});
    g_seen.afterPost = Real(self, "variable_struct_get", {Same(s), ScriptText("n")});
    g_seen.pre = Real(self, "variable_struct_set_pre", {Same(s), ScriptText("n"), ScriptReal(5)});

    RValue statics = NewStruct();
    CallBuiltin(self, "variable_struct_set", {Same(statics), ScriptText("k"), ScriptReal(9)});
    // From here s falls back on statics for names it lacks. "k" therefore exists when asked for
    // through s, yet is missing from the names listed for s.
    CallBuiltin(self, "static_set", {Same(s), Same(statics)});
    RValue link = CallBuiltin(self, "static_get", {Same(s)});
    // Comparing object pointers proves that static_get returns the very struct that was set and
    // not a copy.
    g_seen.staticIsLink = RValue_Kind(link) == VALUE_OBJECT && link.object == statics.object;
    RValue inherited = CallBuiltin(self, "variable_struct_exists", {Same(s), ScriptText("k")});
    g_seen.inherited = RValue_GetReal(inherited);
    RValue own = CallBuiltin(self, "variable_struct_get_names", {Same(s)});
    for (int32_t i = 0; RValue_Kind(own) == VALUE_ARRAY && i < own.array->Length(); ++i)
        g_seen.namesWithStatic.emplace_back(RValue_TextOrEmpty(*own.array->ElementAt(i)));
    RValue_Release(own);

    // Errors: an internal name, and a static link that would close a loop.
    const ScriptErrorHandler previous = Error_SetHandler(RecordError);
    CallBuiltin(self, "variable_struct_set", {Same(s), ScriptText("@@hidden"), ScriptReal(1)});
    // s already links to statics, so linking statics back to s would make a lookup of a missing
    // name go round for ever; the call must be refused.
    CallBuiltin(self, "static_set", {Same(statics), Same(s)});
    Error_SetHandler(previous);
    RValue_Release(s);
    RValue_Release(statics);
}

// A 32 x 32 surface: red on the left half, blue on the right.
double RedBlueSurface(CInstance* self) {
    const double surface = Real(self, "surface_create", {ScriptReal(32), ScriptReal(32)});
    // 32 * 32 pixels of 4 bytes each, 4096 bytes in all.
    const double buffer =
        Real(self, "buffer_create", {ScriptReal(32 * 32 * 4), ScriptReal(0), ScriptReal(1)});
    IBuffer* bytes = Buffer_Get(static_cast<int32_t>(buffer));
    for (int i = 0; i < 32 * 32; ++i) {
        // Stored little-endian, 0xFF0000FF becomes the bytes FF 00 00 FF and 0xFFFF0000 becomes 00
        // 00 FF FF: opaque red and opaque blue in red, green, blue, alpha order. i % 32 is the
        // column, so columns 0 to 15 are red.
        const uint32_t colour = (i % 32) < 16 ? 0xFF0000FFu : 0xFFFF0000u;
        std::memcpy(bytes->Data() + i * 4, &colour, 4);
    }
    // The pixels are copied into the surface, so the buffer can be deleted straight after.
    CallBuiltin(self, "buffer_set_surface", {ScriptReal(buffer), ScriptReal(surface), ScriptReal(0)});
    CallBuiltin(self, "buffer_delete", {ScriptReal(buffer)});
    return surface;
}

void Gifs(CInstance* self) {
    const double surface = RedBlueSurface(self);
    g_seen.firstId = Real(self, "gif_open", {ScriptReal(32), ScriptReal(32)});
    // A delay of 4 hundredths of a second, an offset of 10 columns and 0 rows, and a last argument
    // of 0, which selects the fixed palette.
    g_seen.added = Real(self, "gif_add_surface",
                        {ScriptReal(g_seen.firstId), ScriptReal(surface), ScriptReal(4), ScriptReal(10),
                         ScriptReal(0), ScriptReal(0)});
    // Without the last three arguments the frame sits at offset 0 and gets a palette made from its
    // own colours.
    g_seen.addedQuantised =
        Real(self, "gif_add_surface", {ScriptReal(g_seen.firstId), ScriptReal(surface), ScriptReal(4)});
    // Saving ends the recording and frees its id, which is why the next gif_open is expected to
    // return 0 again.
    const double buffer = Real(self, "gif_save_buffer", {ScriptReal(g_seen.firstId)});
    // The bytes are copied out while the game still runs, as the test reads them only after it has
    // ended. If there is no buffer the copy stays empty, and the size check in the test fails.
    if (IBuffer* bytes = Buffer_Get(static_cast<int32_t>(buffer)))
        g_seen.gif.assign(bytes->Data(), bytes->Data() + bytes->UsedSize());
    g_seen.reusedId = Real(self, "gif_open", {ScriptReal(32), ScriptReal(32)});
    Real(self, "gif_add_surface", {ScriptReal(g_seen.reusedId), ScriptReal(surface), ScriptReal(4)});
    g_seen.saved = Real(self, "gif_save", {ScriptReal(g_seen.reusedId), ScriptText("rec.gif")});
    // The save before this one closed the recording, so the same id no longer names anything and
    // the answer is -1.
    g_seen.savedAgain = Real(self, "gif_save", {ScriptReal(g_seen.reusedId), ScriptText("again.gif")});

    // Sizes outside 1 to 65535 open nothing; a quantised 20 x 20 frame is too small, a fixed one is not.
    g_seen.badSizes = {Real(self, "gif_open", {ScriptReal(0), ScriptReal(10)}),
                       Real(self, "gif_open", {ScriptReal(10), ScriptReal(65536)}),
                       Real(self, "gif_open", {ScriptReal(-5), ScriptReal(-5)})};
    const double small = Real(self, "gif_open", {ScriptReal(20), ScriptReal(20)});
    const ScriptErrorHandler previous = Error_SetHandler(RecordError);
    // The last argument 1 asks for a quantised palette, which a 20 x 20 recording is too small
    // for: the error is recorded and -1 returned.
    g_seen.smallQuantised = Real(
        self, "gif_add_surface",
        {ScriptReal(small), ScriptReal(surface), ScriptReal(4), ScriptReal(0), ScriptReal(0), ScriptReal(1)});
    // The height is left out on purpose, to draw the error about missing dimensions.
    Real(self, "gif_open", {ScriptReal(20)});
    Error_SetHandler(previous);
    // The refused frame did not close the recording: the same id still accepts a frame with the
    // fixed palette.
    g_seen.smallFixed = Real(
        self, "gif_add_surface",
        {ScriptReal(small), ScriptReal(surface), ScriptReal(4), ScriptReal(0), ScriptReal(0), ScriptReal(0)});
    // Left open: the game's end drops it.
}

// The run lasts three frames, but the work is done on the first alone; repeating it would add
// errors and disturb the ids that the test expects. The counter also proves that the event ran at
// all.
void Step(CInstance* self, CInstance*) {
    if (++g_seen.frame != 1) return;
    Dates(self);
    Variables(self);
    Gifs(self);
}

// The descriptor keeps a bare pointer into this vector, so the vector must live on after
// FillModule returns; a local one would leave the runner with freed entries.
std::vector<CodeTableEntry>& Table() {
    static std::vector<CodeTableEntry> table;
    return table;
}

int FillModule(CompiledCodeDescriptor* descriptor) {
    // The name must equal the one that WriteGame puts in the data file, since that is what ties
    // the object's event to the Step function. The table is filled before its address is taken,
    // because filling may move it.
    Table() = {CodeTable_EventEntry("cvx_Object_obj_main_Step_0", Step)};
    descriptor->codeCount = static_cast<int32_t>(Table().size());
    descriptor->codeTable = Table().data();
    return 0;
}

// Builds the smallest game that can run these calls: one room, two objects, three instances, and
// otherwise empty tables. EXPECT is used throughout because the fatal ASSERT macros return without
// a value and so cannot stand in a function that returns a string.
std::string WriteGame(const std::string& dir) {
    std::string error;
    CodeNameTable code;
    code.Add("cvx_Object_obj_main_Step_0");
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord main;
    ObjectEventRecord step;
    step.type = 3;
    step.code = "cvx_Object_obj_main_Step_0";
    main.events = {step};
    EXPECT_TRUE(objects.Add("obj_main", main, std::nullopt, &error)) << error;
    EXPECT_TRUE(objects.Add("obj_other", ObjectRecord{}, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord start;
    // The ids are fixed here because Variables addresses 100001 and 100002 directly. obj_main
    // comes first and runs the Step event.
    for (auto [object, id] :
         {std::pair{"obj_main", 100000u}, {"obj_other", 100001u}, {"obj_other", 100002u}}) {
        RoomInstancePlacement placement;
        placement.object = object;
        placement.id = id;
        start.instances.push_back(placement);
    }
    EXPECT_TRUE(rooms.Add("rm_start", start, std::nullopt, &error)) << error;
    // Both tables are resolved once they are complete, and before anything is written from them.
    EXPECT_TRUE(objects.Resolve(&error)) << error;
    EXPECT_TRUE(rooms.Resolve(&error)) << error;

    GameDataBuilder builder;
    uint32_t lastId = 0;
    // Rooms are written ahead of the header because this call yields lastId, which the header
    // stores.
    EXPECT_TRUE(WriteRooms(builder, rooms, objects, code, &error, &lastId)) << error;
    HeaderRecord header;
    header.name = "misc";
    header.windowWidth = 64;
    header.windowHeight = 64;
    // Index 0 is rm_start, the only room added.
    header.roomOrder = {0};
    header.lastInstanceId = lastId;
    WriteHeader(builder, header);
    WriteOptions(builder, OptionsRecord{});
    WriteScripts(builder, {});
    WriteGlobalScripts(builder, {});
    WriteFunctionReferences(builder, {});
    WriteVariableReferences(builder, 0, 0, {});
    WriteCodeNames(builder, code.Names());
    EXPECT_TRUE(WriteObjects(builder, objects, code, &error)) << error;
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/data.win";
    EXPECT_TRUE(builder.WriteFile(path, &error, {})) << error;
    return path;
}

// Input callback for giflib, which passes back the pointer given to DGifOpen as UserData. It
// copies from the cursor's position and moves the cursor on, so successive calls read the bytes in
// sequence.
int ReadBytes(GifFileType* gif, GifByteType* out, int count) {
    auto* cursor = static_cast<std::pair<const uint8_t*, size_t>*>(gif->UserData);
    // Never more than what is left: with 100 bytes remaining, a request for 255 gives 100, and at
    // the end 0, which giflib takes as a failed read.
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(count), cursor->second));
    std::memcpy(out, cursor->first, static_cast<size_t>(n));
    cursor->first += n;
    cursor->second -= static_cast<size_t>(n);
    return n;
}

class MiscRunTest : public GameRunTest {};

TEST_F(MiscRunTest, DatesVariablesAndGifRecordingFromTheStepEvent) {
    const std::string dir = (std::filesystem::temp_directory_path() / "misc-run").string();
    const std::string path = WriteGame(dir);
    // Must precede the run: a frame counter left above 0 would keep Step from doing its work.
    g_seen = Seen{};
    CompiledCode_SetModule(FillModule);
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 3;
    const RunnerTestResult run = Runner_RunForTest(options);
    // The module and code table are cleared before the first ASSERT, since a failing ASSERT leaves
    // the test at once and would let later tests see this game's code.
    CompiledCode_SetModule(nullptr);
    CodeTable_Reset();
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    ASSERT_GE(g_seen.frame, 1) << run.Text();

    // Dates count in days, with 1 January 1970 at 25569. The value carries an extra half second,
    // 0.5 / 86400 of a day or about 0.0000058, far above the tolerance of this comparison.
    EXPECT_DOUBLE_EQ(g_seen.epoch, 25569 + 0.5 / 86400);

    EXPECT_EQ(g_seen.globalXKind, VALUE_UNDEFINED);
    EXPECT_EQ(g_seen.globalSetExists, 1);
    EXPECT_EQ(g_seen.globalSetValue, 7);
    EXPECT_EQ(g_seen.allHas, 1);
    EXPECT_EQ(g_seen.firstHas, 0);
    EXPECT_EQ(g_seen.laterValue, 3);
    EXPECT_EQ(g_seen.names, (std::set<std::string>{"a", "b", "c"}));
    EXPECT_EQ(g_seen.count, 3);
    EXPECT_EQ(g_seen.existsAfterRemove, 0);
    EXPECT_EQ(g_seen.countAfterRemove, 2);
    EXPECT_EQ(g_seen.post, 4);
    EXPECT_EQ(g_seen.afterPost, 5);
    EXPECT_EQ(g_seen.pre, 5);
    EXPECT_TRUE(g_seen.staticIsLink);
    EXPECT_EQ(g_seen.inherited, 1);
    // Own variables only: the static struct's "k" is not listed.
    EXPECT_EQ(std::set<std::string>(g_seen.namesWithStatic.begin(), g_seen.namesWithStatic.end()),
              (std::set<std::string>{"a", "c", "n"}));
    // Two errors from Variables, then two from Gifs, in the order they were raised. The count is
    // asserted first because the lines below index the list.
    ASSERT_EQ(g_seen.errors.size(), 4u);
    EXPECT_EQ(g_seen.errors[0], "illegal to use internal names (names that start with @@)");
    EXPECT_NE(g_seen.errors[1].find("static_set"), std::string::npos);
    EXPECT_EQ(g_seen.errors[2], "Gif too small");
    EXPECT_EQ(g_seen.errors[3], "gif_open: must specify dimensions for gif");

    EXPECT_EQ(g_seen.firstId, 0);
    EXPECT_EQ(g_seen.reusedId, 0);
    EXPECT_EQ(g_seen.added, 0);
    EXPECT_EQ(g_seen.addedQuantised, 0);
    EXPECT_EQ(g_seen.saved, 0);
    EXPECT_EQ(g_seen.savedAgain, -1);
    EXPECT_EQ(g_seen.badSizes, (std::vector<double>{-1, -1, -1}));
    EXPECT_EQ(g_seen.smallQuantised, -1);
    EXPECT_EQ(g_seen.smallFixed, 0);
    // 13 bytes are the 6-byte signature and the 7-byte screen descriptor that open a GIF, so a
    // file with any content is longer.
    ASSERT_GT(g_seen.gif.size(), 13u);
    EXPECT_EQ(std::string(g_seen.gif.begin(), g_seen.gif.begin() + 6), "GIF89a");
    // 0x3B is the trailer byte that ends a GIF stream; finding it last shows that the recording
    // was finished before it was copied.
    EXPECT_EQ(g_seen.gif.back(), 0x3B);

    // giflib's own decoder reads both frames back.
    std::pair<const uint8_t*, size_t> cursor{g_seen.gif.data(), g_seen.gif.size()};
    int error = 0;
    GifFileType* gif = DGifOpen(&cursor, ReadBytes, &error);
    ASSERT_NE(gif, nullptr);
    // Reads the whole stream into SavedImages, which the checks below need; DGifOpen alone reads
    // only the header.
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    ASSERT_EQ(gif->ImageCount, 2);
    for (int f = 0; f < gif->ImageCount; ++f) {
        const SavedImage& frame = gif->SavedImages[f];
        bool loops = false;
        // giflib keeps an extension's sub-blocks as separate entries, so the loop mark is sought
        // in neighbouring pairs: the 11-byte application name, then 3 bytes holding 1 and a 16-bit
        // repeat count of 0, meaning repeat for ever. The bound e + 1 keeps the second of the pair
        // inside the array.
        for (int e = 0; e + 1 < frame.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = frame.ExtensionBlocks[e];
            const ExtensionBlock& next = frame.ExtensionBlocks[e + 1];
            loops |= block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                     std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount == 3 &&
                     next.Bytes[0] == 1 && next.Bytes[1] == 0 && next.Bytes[2] == 0;
        }
        EXPECT_TRUE(loops) << f;
        GraphicsControlBlock control{};
        ASSERT_EQ(DGifSavedExtensionToGCB(gif, f, &control), GIF_OK);
        // GIF delays are in hundredths of a second, so the 4 given to gif_add_surface comes back
        // as 40 ms.
        EXPECT_EQ(control.DelayTime * 10, 40) << f;  // milliseconds
        EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
    }
    // Frame 0 (fixed palette, x = 10): columns 0-5 red, 6-21 blue, the last 10 the background index 0.
    const SavedImage& fixed = gif->SavedImages[0];
    // Raster bytes run row by row, 32 to a row, and each is a palette index, not a colour.
    const auto index = [&](const SavedImage& image, int x, int y) { return image.RasterBits[y * 32 + x]; };
    // The fixed palette's index has red in its top three bits and blue in its lowest two: full red
    // is 7 * 32 = 224 and full blue is 3.
    const uint8_t red = 7 * 32, blue = 3;
    for (int y : {0, 31}) {
        EXPECT_EQ(index(fixed, 0, y), red);
        // The offset moves the picture left: frame column c shows surface column c + 10. Column 5
        // shows 15, the last red one, column 6 shows 16, the first blue one, and column 22 would
        // need 32, which lies past the surface's edge.
        EXPECT_EQ(index(fixed, 5, y), red);
        EXPECT_EQ(index(fixed, 6, y), blue);
        EXPECT_EQ(index(fixed, 21, y), blue);
        EXPECT_EQ(index(fixed, 22, y), 0);
        EXPECT_EQ(index(fixed, 31, y), 0);
    }
    // Frame 1 (quantised): its own map holds the two colours, and each half maps to its own.
    const SavedImage& quantised = gif->SavedImages[1];
    ASSERT_NE(quantised.ImageDesc.ColorMap, nullptr);
    // Which index the quantiser gives a colour is not fixed, so the colour is looked up through
    // the frame's own map and compared exactly.
    const GifColorType left = quantised.ImageDesc.ColorMap->Colors[index(quantised, 0, 0)];
    const GifColorType right = quantised.ImageDesc.ColorMap->Colors[index(quantised, 31, 31)];
    EXPECT_EQ((std::vector<int>{left.Red, left.Green, left.Blue}), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ((std::vector<int>{right.Red, right.Green, right.Blue}), (std::vector<int>{0, 0, 255}));
    // Closing frees the saved images and their maps, so it comes after the last read; left and
    // right are copies.
    DGifCloseFile(gif, &error);
}

}  // namespace
