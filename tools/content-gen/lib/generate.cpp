// Reads the description and runs each writer: sprites, sounds, the collision tile set, fonts,
// shaders and rooms.
#include <filesystem>

#include "gen_internal.h"

namespace contentgen {
namespace {

// The flash shader: every opaque texel in the draw colour, alpha the texel's times the draw alpha.
constexpr char kFlashVertex[] = R"(in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TextureCoord;
uniform mat4 cv_Matrices[5];
out vec4 v_colour;
out vec2 v_uv;
void main() {
    gl_Position = cv_Matrices[4] * vec4(in_Position, 1.0);
    v_colour = in_Colour;
    v_uv = in_TextureCoord;
}
)";
// Only the texel's alpha is used, so a sprite keeps its shape and loses its own colours. The two
// inputs must match the vertex shader's outputs in name and type, or the program won't link.
constexpr char kFlashFragment[] = R"(in vec4 v_colour;
in vec2 v_uv;
uniform sampler2D cv_BaseTexture;
out vec4 colour;
void main() {
    vec4 texel = texture(cv_BaseTexture, v_uv);
    colour = vec4(v_colour.rgb, texel.a * v_colour.a);
}
)";

// Writes three files per entry: both shader sources and a JSON file that names them. The sources
// are the constants above, so entries differ only in name and index.
bool WriteShaders(json_object* shaders, const std::string& specFile, const std::string& outDir, std::string* error) {
    const std::filesystem::path folder = std::filesystem::path(outDir) / "shaders";
    for (size_t i = 0; i < json_object_array_length(shaders); ++i) {
        SpecReader r(json_object_array_get_idx(shaders, i), specFile + ": shaders[" + std::to_string(i) + "]", error);
        const std::string name = r.Str("name");
        const int index = r.Int("index", 0, 0, 65535, true);
        const std::string program = r.Str("program");
        if (r.Ok() && program != "flash") r.Fail("program", "expected \"flash\"");
        // Checked once after all reads, before any file of this entry is written; entries before
        // it are already on disk.
        if (!r.Ok()) return false;
        JsonText json;
        json.Int("index", index).Str("vertex", name + ".vsh").Str("fragment", name + ".fsh");
        if (!WriteFileText((folder / (name + ".vsh")).string(), kFlashVertex, error) ||
            !WriteFileText((folder / (name + ".fsh")).string(), kFlashFragment, error) ||
            !WriteFileText((folder / (name + ".json")).string(), json.Text(), error))
            return false;
    }
    return true;
}

// Records the face by name and settings only; no glyph is rendered here. Italic is always written
// as false.
bool WriteFonts(json_object* fonts, const std::string& specFile, const std::string& outDir, std::string* error) {
    const std::filesystem::path folder = std::filesystem::path(outDir) / "fonts";
    for (size_t i = 0; i < json_object_array_length(fonts); ++i) {
        SpecReader r(json_object_array_get_idx(fonts, i), specFile + ": fonts[" + std::to_string(i) + "]", error);
        const std::string name = r.Str("name");
        const int index = r.Int("index", 0, 0, 65535, true);
        const std::string face = r.Str("face");
        const int size = r.Int("size", 0, 1, 256, true);
        const bool bold = r.Bool("bold", false);
        const std::vector<int> range = r.Ints("range", 2, true);
        const bool antialias = r.Bool("antialias", true);
        if (!r.Ok()) return false;
        JsonText json;
        json.Int("index", index).Str("face", face).Int("size", size).Bool("bold", bold).Bool("italic", false);
        // Ints already gives one bracketed pair, and the outer brackets make it a list of ranges:
        // 32 and 126 become [[32, 126]].
        json.Raw("ranges", "[" + JsonText::Ints(range) + "]").Bool("antialias", antialias);
        if (!WriteFileText((folder / (name + ".json")).string(), json.Text(), error)) return false;
    }
    return true;
}

// Null means either an absent key, which is fine, or a value of the wrong type, which also sets
// the error. The caller must look at the error to tell them apart. The array still belongs to the
// root.
json_object* Array(json_object* root, const char* key, const std::string& specFile, std::string* error) {
    json_object* value = nullptr;
    if (!json_object_object_get_ex(root, key, &value)) return nullptr;
    if (!json_object_is_type(value, json_type_array)) {
        *error = specFile + ": " + key + ": expected an array";
        return nullptr;
    }
    return value;
}

}  // namespace

// Checks all top-level keys, then runs the writers one after another until one fails. The parsed
// root is owned here and released on every return path.
bool GenerateContent(const std::string& specFile, const std::string& outDir, std::string* error) {
    // Needed because SpecReader::Ok() and the run helper below take any text in this string as a
    // failure, so a leftover message would stop the run.
    error->clear();
    json_object* root = json_object_from_file(specFile.c_str());
    if (root == nullptr || !json_object_is_type(root, json_type_object)) {
        *error = specFile + ": cannot read the description (" + json_util_get_last_err() + ")";
        if (root != nullptr) json_object_put(root);
        return false;
    }
    bool ok = true;
    // Finishes before the first writer starts, so a misspelt key stops the run with nothing
    // written instead of silently dropping a whole asset kind.
    json_object_object_foreach(root, key, value) {
        (void)value;
        const std::string k = key;
        if (k != "sprites" && k != "sounds" && k != "tileset" && k != "fonts" && k != "shaders" && k != "rooms") {
            *error = specFile + ": " + k + ": unknown key";
            ok = false;
            break;
        }
    }
    // Once a step has failed, later calls return at once and the first error survives. An absent
    // key leaves ok true and writes nothing.
    auto run = [&](const char* key, auto write) {
        if (!ok) return;
        json_object* array = Array(root, key, specFile, error);
        if (!error->empty()) ok = false;
        else if (array != nullptr) ok = write(array, specFile, outDir, error);
    };
    run("sprites", WriteSprites);
    run("sounds", WriteSounds);
    run("fonts", WriteFonts);
    run("shaders", WriteShaders);
    run("rooms", WriteRooms);
    // Handled apart from the others because its value goes straight to the writer without the
    // array check.
    if (ok) {
        json_object* tileset = nullptr;
        if (json_object_object_get_ex(root, "tileset", &tileset)) ok = WriteTileset(tileset, specFile, outDir, error);
    }
    // Must come after the last writer, since they all work on pointers borrowed from this tree.
    json_object_put(root);
    return ok;
}

}  // namespace contentgen
