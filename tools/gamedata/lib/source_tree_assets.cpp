/*
 * Reads the sprites, tile sets, fonts, sounds, shaders and scripts of a source tree, and later
 * writes their chunks. A parser takes one asset's JSON text, loads and checks the media files it
 * names, and adds a finished record to the tree's table of that kind, so faults are reported with
 * file and key. The writers resolve copies of those tables to settle the indices and then walk
 * them slot by slot, free slots included. Writing scripts also needs the tree's code table, which
 * must be filled by then.
 */
#include "source_tree_assets.h"

#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/base/memory_manager.h"
#include "gfx/texture_blob.h"
#include "json_source.h"
#include "ogg_encoder.h"

namespace gamedata {

namespace {

namespace fs = std::filesystem;

bool ReadBytes(const fs::path& path, std::vector<uint8_t>* out) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return false;
    out->assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    return !stream.bad();
}

// A file named by a key, relative to the asset's folder; records "cannot read" on the reader.
bool ReadNamedFile(JsonObjectReader& r, const std::string& where, const fs::path& path, std::vector<uint8_t>* out) {
    // A folder can open as a stream on some systems, so the path must be a regular file before it
    // is read.
    if (fs::is_regular_file(path) && ReadBytes(path, out)) return true;
    r.Fail(where, "cannot read the file '" + path.string() + "'");
    return false;
}

// A PNG file decoded through the engine's own decoder.
bool LoadPng(JsonObjectReader& r, const std::string& where, const fs::path& path, Image* out) {
    std::vector<uint8_t> bytes;
    if (!ReadNamedFile(r, where, path, &bytes)) return false;
    int width = -1, height = -1;
    uint8_t* pixels = bytes.size() <= UINT32_MAX
                          ? ReadPNG_DecodeNew(bytes.data(), static_cast<uint32_t>(bytes.size()), &width, &height)
                          : nullptr;
    if (pixels == nullptr) {
        r.Fail(where, "'" + path.string() + "' is not a readable PNG image");
        return false;
    }
    out->width = width;
    out->height = height;
    // The pixels are copied, four bytes each, and the decoder's buffer is then given back through
    // MemoryManager_Deallocate, since it belongs to the caller. Both factors are widened to size_t
    // first so that the product does not overflow an int.
    out->rgba.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    MemoryManager_Deallocate(pixels);
    return true;
}

// A value of a fixed set of names.
bool Choice(JsonObjectReader& r, const char* key, std::initializer_list<const char*> names, std::string* out) {
    // True means that the key was given and its value is known. Callers put the default into out
    // beforehand and rely on an absent key leaving it there.
    if (!r.String(key, out, false)) return false;
    std::string known;
    for (const char* name : names) {
        if (*out == name) return true;
        known += std::string(known.empty() ? "" : ", ") + name;
    }
    r.Fail(r.PathOf(key), "unknown value '" + *out + "' (known: " + known + ")");
    return false;
}

bool StringList(JsonObjectReader& r, const char* key, bool required, std::vector<std::string>* out) {
    json_object* array = r.Array(key, required);
    if (array == nullptr) return false;
    for (size_t i = 0; i < json_object_array_length(array); ++i) {
        json_object* item = json_object_array_get_idx(array, i);
        if (!json_object_is_type(item, json_type_string) || json_object_get_string_len(item) == 0) {
            r.Fail(r.PathOf(key, i), "expected a file name");
            return false;
        }
        out->push_back(json_object_get_string(item));
    }
    return true;
}

// Clears the error string first. The reader built after this call is given the same string, so a
// message left from an earlier call must not be mistaken for a fault of this file.
bool Parse(std::string_view text, const std::string& fileName, JsonPtr* root, std::string* error) {
    error->clear();
    return Json_Parse(text, fileName, root, error);
}

// The opaque area of all frames, or the whole frame when nothing is opaque.
void OpaqueBox(const std::vector<Image>& frames, int32_t box[4]) {
    // Starts with an inverted box, left and top at the frame's size and right and bottom at -1, so
    // the first pixel with any alpha sets all four sides. The sides are inclusive: opaque pixels
    // at (1, 2) and (3, 2) give 1, 2, 3, 2. frames must not be empty.
    int l = frames[0].width, t = frames[0].height, right = -1, bottom = -1;
    for (const Image& f : frames) {
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                if ((f.At(x, y) >> 24) == 0) continue;
                l = std::min(l, x), t = std::min(t, y), right = std::max(right, x), bottom = std::max(bottom, y);
            }
        }
    }
    // right is still -1 when no pixel of any frame had alpha.
    if (right < 0) l = 0, t = 0, right = frames[0].width - 1, bottom = frames[0].height - 1;
    box[0] = l, box[1] = t, box[2] = right, box[3] = bottom;
}

// One frame's collision mask of a shape inside the box: "precise" follows the frame's alpha, an
// ellipse or a diamond fills the box's inscribed shape.
std::vector<uint8_t> ShapeMask(const Image& frame, const std::string& kind, const int32_t box[4]) {
    // Rows are padded to whole bytes: a frame 10 wide takes (10 + 7) / 8 = 2 bytes a row. The mask
    // covers the whole frame, and pixels outside the box stay 0. The loops do not check bounds, so
    // the box must lie inside the frame.
    const int row = (frame.width + 7) / 8;
    std::vector<uint8_t> mask(static_cast<size_t>(row) * static_cast<size_t>(frame.height), 0);
    // The box's sides are inclusive, hence the + 1: the box 0, 0, 3, 3 has its centre at 2 and
    // radii of 2. A box one pixel wide still has a radius of 0.5, so the divisions below do not
    // meet a zero.
    const double cx = (box[0] + box[2] + 1) / 2.0, cy = (box[1] + box[3] + 1) / 2.0;
    const double rx = (box[2] - box[0] + 1) / 2.0, ry = (box[3] - box[1] + 1) / 2.0;
    for (int y = box[1]; y <= box[3]; ++y) {
        for (int x = box[0]; x <= box[2]; ++x) {
            // Tests the pixel's centre, scaled so that the shape's edge lies at 1. In the box 0,
            // 0, 3, 3, pixel (0, 0) has dx = dy = -0.75, which gives 1.125 for the ellipse and 1.5
            // for the diamond: outside both. Pixel (1, 0) has -0.25 and -0.75, which gives 0.625
            // and exactly 1.0: inside both.
            const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            bool set = false;
            if (kind == "precise") {
                set = (frame.At(x, y) >> 24) != 0;
            } else if (kind == "ellipse") {
                set = dx * dx + dy * dy <= 1.0;
            } else {
                set = std::fabs(dx) + std::fabs(dy) <= 1.0;
            }
            // The leftmost pixel of a byte is its highest bit: x = 10 sets 0x80 >> 2 = 0x20 in the
            // row's second byte.
            if (set) mask[static_cast<size_t>(y) * row + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    }
    return mask;
}

// Little-endian reads without a bounds check: the caller makes sure that two bytes, or four for
// U32At, are there. The bytes 0x44 0xAC give 0xAC44 = 44100.
uint16_t U16At(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) { return U16At(b, at) | (uint32_t(U16At(b, at + 2)) << 16); }

}  // namespace

// Walks the chunks from byte 12 and returns at the first "data" chunk that follows a format, with
// its samples as 16-bit little-endian whole frames. channels and rate are set as soon as the
// format is read, so they can hold values even when the result is false.
bool Wav_ReadPcm16(const std::vector<uint8_t>& file, std::vector<uint8_t>* pcm16, int* channels, int* rate,
                   std::string* error) {
    if (file.size() < 12 || std::string(file.begin(), file.begin() + 4) != "RIFF" ||
        std::string(file.begin() + 8, file.begin() + 12) != "WAVE") {
        *error = "not a RIFF WAVE file";
        return false;
    }
    int format = 0, bits = 0;
    *channels = 0;
    *rate = 0;
    bool haveFormat = false;
    size_t at = 12;
    while (at + 8 <= file.size()) {
        const std::string tag(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 4);
        const uint32_t size = U32At(file, at + 4);
        const size_t body = at + 8;
        // The loop condition made sure that body is not past the end, so the subtraction cannot
        // wrap around.
        if (size > file.size() - body) {
            *error = "the '" + tag + "' chunk runs past the end of the file";
            return false;
        }
        // A "fmt " chunk shorter than 16 bytes is passed over like an unknown chunk, which keeps
        // the reads up to body + 15 inside it.
        if (tag == "fmt " && size >= 16) {
            format = U16At(file, body);
            *channels = U16At(file, body + 2);
            *rate = static_cast<int>(U32At(file, body + 4));
            bits = U16At(file, body + 14);
            haveFormat = true;
        } else if (tag == "data") {
            // Samples mean nothing before their format is known, so data ahead of "fmt " ends the
            // walk, and the message at the end says so.
            if (!haveFormat) break;
            // The lower limit on the rate also catches values too large for an int, which came out
            // negative in the cast above.
            if (format != 1 || (bits != 8 && bits != 16) || *channels < 1 || *channels > 2 || *rate < 1000 ||
                *rate > 192000) {
                *error = "only PCM of 1 or 2 channels, 8 or 16 bits, 1000 to 192000 Hz is read (format " +
                         std::to_string(format) + ", " + std::to_string(*channels) + " channels, " +
                         std::to_string(bits) + " bits, " + std::to_string(*rate) + " Hz)";
                return false;
            }
            pcm16->clear();
            if (bits == 16) {
                // A 16-bit sample needs two bytes, so an odd last byte is left out: a size of 7 is
                // taken as 6.
                pcm16->assign(file.begin() + static_cast<long>(body),
                              file.begin() + static_cast<long>(body + (size & ~size_t{1})));
            } else {
                for (size_t i = 0; i < size; ++i) {
                    // 8-bit WAV samples are unsigned with silence at 128. Taking 128 off and
                    // scaling by 256 moves them to the signed 16-bit range: 128 becomes 0, 0
                    // becomes -32768 and 255 becomes 32512. The low byte is stored first, as in
                    // the 16-bit branch.
                    const int16_t v = static_cast<int16_t>((int(file[body + i]) - 128) << 8);
                    pcm16->push_back(uint8_t(v & 0xFF));
                    pcm16->push_back(uint8_t((v >> 8) & 0xFF));
                }
            }
            const size_t frameBytes = size_t(2) * size_t(*channels);
            // Drops a last frame that lacks a channel: 10 bytes of stereo, at 4 bytes a frame,
            // become 8.
            pcm16->resize(pcm16->size() / frameBytes * frameBytes);
            if (pcm16->empty()) {
                *error = "the file holds no samples";
                return false;
            }
            return true;
        }
        // Chunks start at even offsets, so an odd-sized one is followed by a pad byte that its
        // size does not count: after a body of 5 bytes the next chunk starts 6 bytes on.
        at = body + size + (size & 1);
    }
    *error = haveFormat ? "the file has no 'data' chunk" : "the file has no 'fmt ' chunk before its data";
    return false;
}

// Frames are loaded first because the mask's box is checked against their size. Most faults are
// collected on the reader and tested once before the record is completed. The frame list is
// required, may not be empty, and fails the reader when a file does not load, so past that test
// frames[0] exists and the frames share one size.
bool SourceTree_ParseSprite(std::string_view text, const std::string& fileName, const std::string& folder,
                            const std::string& name, SourceTree* tree, std::string* error) {
    JsonPtr root;
    if (!Parse(text, fileName, &root, error)) return false;
    JsonObjectReader r(root.get(), fileName, "", error);
    r.AllowOnly({"index", "frames", "origin", "speed", "speed_type", "mask", "smooth", "nineslice"});
    const std::optional<uint32_t> index = Json_Index(r);
    SpriteSource s;
    s.keepBox = true;
    SpriteRecord& rec = s.record;
    rec.name = name;
    std::vector<std::string> frames;
    if (StringList(r, "frames", true, &frames) && frames.empty()) r.Fail(r.PathOf("frames"), "a sprite needs a frame");
    for (size_t i = 0; i < frames.size() && r.Ok(); ++i) {
        Image image;
        if (!LoadPng(r, r.PathOf("frames", i), fs::path(folder) / frames[i], &image)) break;
        if (i > 0 && (image.width != s.frames[0].width || image.height != s.frames[0].height)) {
            r.Fail(r.PathOf("frames", i), "the frame is " + std::to_string(image.width) + " x " +
                                              std::to_string(image.height) + ", frame 0 is " +
                                              std::to_string(s.frames[0].width) + " x " +
                                              std::to_string(s.frames[0].height) + ": all frames are one size");
        }
        s.frames.push_back(std::move(image));
    }
    Json_Pair(r, "origin", &rec.xOrigin, &rec.yOrigin);
    double speed = 0;
    if (r.Number("speed", &speed, false)) {
        if (!(speed >= 0 && speed <= 1000)) r.Fail(r.PathOf("speed"), "expected a speed from 0 to 1000");
        rec.playbackSpeed = float(speed);
    }
    std::string speedType;
    if (Choice(r, "speed_type", {"fps", "per_step"}, &speedType)) rec.playbackSpeedType = speedType == "fps" ? 0 : 1;
    r.Bool("smooth", &rec.smooth, false);
    std::string kind = "rectangle";
    int32_t box[4] = {};
    bool boxGiven = false;
    if (json_object* mask = r.Object("mask", false)) {
        JsonObjectReader m(mask, fileName, r.PathOf("mask"), error);
        m.AllowOnly({"kind", "box"});
        Choice(m, "kind", {"rectangle", "precise", "ellipse", "diamond"}, &kind);
        std::vector<double> values;
        // Without a loaded frame there is no size to check the box against, so it is skipped then;
        // the reader has failed already. Its sides are inclusive pixel positions, so in a frame 32
        // wide the right side is at most 31. Fractions are cut off, 3.7 to 3.
        if (Json_Numbers(m, "box", 4, &values) && r.Ok() && !s.frames.empty()) {
            boxGiven = true;
            for (int k = 0; k < 4; ++k) box[k] = int32_t(values[k]);
            const int w = s.frames[0].width, h = s.frames[0].height;
            if (box[0] < 0 || box[1] < 0 || box[0] > box[2] || box[1] > box[3] || box[2] >= w || box[3] >= h) {
                m.Fail(m.PathOf("box"), "[left, top, right, bottom] must lie inside the " + std::to_string(w) + " x " +
                                            std::to_string(h) + " frame with left <= right and top <= bottom");
            }
        }
    }
    if (json_object* slices = r.Object("nineslice", false)) {
        JsonObjectReader n(slices, fileName, r.PathOf("nineslice"), error);
        n.AllowOnly({"guides", "tile_modes", "enabled"});
        // The object's presence alone gives the sprite a nine-slice record, even when it is empty;
        // keys it leaves out keep the defaults of NineSliceRecord.
        NineSliceRecord record;
        std::vector<double> values;
        if (Json_Numbers(n, "guides", 4, &values) && n.Ok()) {
            for (int k = 0; k < 4; ++k) {
                if (values[k] < 0 || values[k] > 16384) n.Fail(n.PathOf("guides"), "expected four widths from 0 to 16384");
            }
            record.left = int32_t(values[0]), record.top = int32_t(values[1]);
            record.right = int32_t(values[2]), record.bottom = int32_t(values[3]);
        }
        values.clear();
        if (Json_Numbers(n, "tile_modes", 5, &values) && n.Ok()) {
            for (int k = 0; k < 5; ++k) {
                // The last comparison refuses fractions: 1.5 is cut to 1, which no longer equals
                // 1.5.
                if (values[k] < 0 || values[k] > 4 || values[k] != double(int32_t(values[k]))) {
                    n.Fail(n.PathOf("tile_modes"), "expected five modes from 0 (stretch) to 4 (hide)");
                }
                record.tileModes[k] = int32_t(values[k]);
            }
        }
        n.Bool("enabled", &record.enabled, false);
        rec.nineSlice = record;
    }
    if (!r.Ok()) return false;
    rec.width = s.frames[0].width;
    rec.height = s.frames[0].height;
    // Without a given box, one box is drawn around the opaque pixels of the frames taken together.
    // bboxMode records which case it was, 2 for a given box and 0 for one worked out here.
    if (!boxGiven) OpaqueBox(s.frames, box);
    rec.bboxLeft = box[0], rec.bboxTop = box[1], rec.bboxRight = box[2], rec.bboxBottom = box[3];
    rec.bboxMode = boxGiven ? 2 : 0;
    // A rectangle is fully described by the box, so it gets no mask. The other kinds get one mask
    // per frame in frame order. For "precise", pixels outside a given box stay clear even where
    // the frame is opaque.
    if (kind != "rectangle") {
        rec.collisionKind = 1;
        for (const Image& f : s.frames) rec.masks.push_back(ShapeMask(f, kind, box));
    }
    return tree->sprites.Add(name, std::move(s), index, error);
}

bool SourceTree_ParseTileset(std::string_view text, const std::string& fileName, const std::string& folder,
                             const std::string& name, SourceTree* tree, std::string* error) {
    JsonPtr root;
    if (!Parse(text, fileName, &root, error)) return false;
    JsonObjectReader r(root.get(), fileName, "", error);
    r.AllowOnly({"index", "image", "tile_width", "tile_height", "offset", "separation"});
    const std::optional<uint32_t> index = Json_Index(r);
    std::string imageName;
    Image image;
    if (r.String("image", &imageName, true)) LoadPng(r, r.PathOf("image"), fs::path(folder) / imageName, &image);
    int64_t tw = 0, th = 0;
    // Json_Integer gives false both for an absent key and for a value it has complained about
    // itself. r.Ok() tells the two apart, so this message is added only when the key is absent.
    if (!Json_Integer(r, "tile_width", 1, 4096, &tw) && r.Ok()) r.Fail(r.PathOf("tile_width"), "a tile set needs it");
    if (!Json_Integer(r, "tile_height", 1, 4096, &th) && r.Ok()) r.Fail(r.PathOf("tile_height"), "a tile set needs it");
    int32_t ox = 0, oy = 0, sx = 0, sy = 0;
    Json_Pair(r, "offset", &ox, &oy);
    Json_Pair(r, "separation", &sx, &sy);
    if (r.Ok() && (ox < 0 || oy < 0)) r.Fail(r.PathOf("offset"), "expected two numbers of 0 or more");
    if (r.Ok() && (sx < 0 || sy < 0)) r.Fail(r.PathOf("separation"), "expected two numbers of 0 or more");
    if (!r.Ok()) return false;
    // Tiles are cut from the source grid and laid edge to edge, as the data file's grid has them.
    const int columns = image.width >= ox + tw ? int((image.width - ox + sx) / (tw + sx)) : 0;
    // The last tile has no separation after it, so one is added before dividing: an image 34 high
    // with tiles of 16 and a separation of 2 gives (34 + 2) / 18 = 2 rows, where 34 / 18 would
    // give 1. An image too small for the offset and one tile gives 0 and is refused below.
    const int rows = image.height >= oy + th ? int((image.height - oy + sy) / (th + sy)) : 0;
    if (columns < 1 || rows < 1) {
        r.Fail(r.PathOf("image"), "the " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                                      " image holds no whole tile of " + std::to_string(tw) + " x " + std::to_string(th));
        return false;
    }
    BackgroundSource b;
    b.image = Image::Filled(columns * int(tw), rows * int(th), 0);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            for (int y = 0; y < th; ++y) {
                for (int x = 0; x < tw; ++x) {
                    // Source positions step by tile plus separation, target positions by the tile
                    // alone. With an offset of 2, tiles of 16 and a separation of 2, column 1 is
                    // read from x = 2 + 18 = 20 and laid at x = 16.
                    b.image.Set(column * int(tw) + x, row * int(th) + y,
                                image.At(ox + column * int(tw + sx) + x, oy + row * int(th + sy) + y));
                }
            }
        }
    }
    BackgroundRecord& rec = b.record;
    rec.name = name;
    rec.preload = true;
    rec.tileWidth = int32_t(tw);
    rec.tileHeight = int32_t(th);
    rec.tileColumns = columns;
    rec.framesPerTile = 1;
    rec.tileCount = columns * rows;
    // With one frame per tile, a tile's single frame is the tile itself, so the list counts up: 3
    // columns and 2 rows give 0 to 5. Raising framesPerTile would need a list longer by the same
    // factor.
    for (int i = 0; i < rec.tileCount; ++i) rec.frames.push_back(uint32_t(i));
    return tree->tilesets.Add(name, std::move(b), index, error);
}

bool SourceTree_ParseFont(std::string_view text, const std::string& fileName, const std::string& folder,
                          const std::string& name, SourceTree* tree, std::string* error) {
    JsonPtr root;
    if (!Parse(text, fileName, &root, error)) return false;
    JsonObjectReader r(root.get(), fileName, "", error);
    r.AllowOnly({"index", "face", "size", "bold", "italic", "ranges", "antialias"});
    const std::optional<uint32_t> index = Json_Index(r);
    FontSource f;
    f.name = name;
    std::string face;
    if (r.String("face", &face, true)) {
        // A relative path starts at the font's folder and an absolute one is taken as it stands.
        // The face name is the file's name without its extension, so Body.ttf gives Body.
        const fs::path path = fs::path(face).is_absolute() ? fs::path(face) : fs::path(folder) / face;
        ReadNamedFile(r, r.PathOf("face"), path, &f.faceBytes);
        f.faceName = path.stem().string();
    }
    double size = 0;
    if (r.Number("size", &size, true) && !(size >= 1 && size <= 512)) r.Fail(r.PathOf("size"), "expected 1 to 512 points");
    f.size = float(size);
    r.Bool("bold", &f.bold, false);
    r.Bool("italic", &f.italic, false);
    r.Bool("antialias", &f.antialias, false);
    if (json_object* ranges = r.Array("ranges", false)) {
        // Takes exactly one pair, such as [[32, 126]]. Each step gives null when the one before it
        // did not fit, and the test below looks at first before it reads a number, so a value of
        // the wrong shape ends in the message. Without the key, FontSource keeps its own range.
        json_object* range = json_object_array_length(ranges) == 1 ? json_object_array_get_idx(ranges, 0) : nullptr;
        json_object* first = range != nullptr && json_object_is_type(range, json_type_array) &&
                                     json_object_array_length(range) == 2
                                 ? json_object_array_get_idx(range, 0)
                                 : nullptr;
        json_object* last = first != nullptr ? json_object_array_get_idx(range, 1) : nullptr;
        if (first == nullptr || !json_object_is_type(first, json_type_int) || !json_object_is_type(last, json_type_int) ||
            json_object_get_int64(first) < 0 || json_object_get_int64(first) > json_object_get_int64(last) ||
            json_object_get_int64(last) > 0xFFFF) {
            r.Fail(r.PathOf("ranges"), "expected one range [first, last] of code points from 0 to 65535");
        } else {
            f.first = uint32_t(json_object_get_int64(first));
            f.last = uint32_t(json_object_get_int64(last));
        }
    }
    if (!r.Ok()) return false;
    RenderedFont rendered;
    std::string problem;
    // The glyphs are rendered while reading, not while writing, so a face that cannot be used is
    // reported under its key and the tree holds the finished font.
    if (!RenderFont(f, &rendered, &problem)) {
        r.Fail(r.PathOf("face"), problem);
        return false;
    }
    if (rendered.record.glyphs.empty()) {
        r.Fail(r.PathOf("ranges"), "the face has none of these characters");
        return false;
    }
    return tree->fonts.Add(name, std::move(rendered), index, error);
}

// The source is a WAV file for each kind, and the kind decides what goes into bytes. audioIndex is
// not set here because it depends on the other sounds of the group: WriteSounds deals it out, and
// also checks that the group exists.
bool SourceTree_ParseSound(std::string_view text, const std::string& fileName, const std::string& folder,
                           const std::string& name, SourceTree* tree, std::string* error) {
    JsonPtr root;
    if (!Parse(text, fileName, &root, error)) return false;
    JsonObjectReader r(root.get(), fileName, "", error);
    r.AllowOnly({"index", "file", "kind", "group", "volume", "pitch", "preload"});
    const std::optional<uint32_t> index = Json_Index(r);
    SoundSource s;
    s.file = fileName;
    s.record.name = name;
    std::string file;
    std::vector<uint8_t> wav;
    if (r.String("file", &file, true)) ReadNamedFile(r, r.PathOf("file"), fs::path(folder) / file, &wav);
    std::string kind = "uncompressed";
    Choice(r, "kind", {"uncompressed", "compressed", "streamed"}, &kind);
    int64_t group = 0;
    if (Json_Integer(r, "group", 0, 1000, &group)) s.record.group = int32_t(group);
    double value = 0;
    if (r.Number("volume", &value, false)) {
        if (!(value >= 0 && value <= 1)) r.Fail(r.PathOf("volume"), "expected 0 to 1");
        s.record.volume = float(value);
    }
    if (r.Number("pitch", &value, false)) {
        if (!(value > 0 && value <= 16)) r.Fail(r.PathOf("pitch"), "expected above 0 and at most 16");
        s.record.pitch = float(value);
    }
    bool preload = true;
    if (r.Bool("preload", &preload, false) && !preload) {
        r.Fail(r.PathOf("preload"), "every sound loads with its audio group: leave the key out or true");
    }
    if (!r.Ok()) return false;
    std::vector<uint8_t> pcm;
    int channels = 0, rate = 0;
    std::string problem;
    // The decoding doubles as a check of uncompressed sounds. Their decoded samples are dropped
    // and the file's own bytes are kept, but a WAV outside the supported formats is refused here.
    if (!Wav_ReadPcm16(wav, &pcm, &channels, &rate, &problem)) {
        r.Fail(r.PathOf("file"), "'" + file + "': " + problem);
        return false;
    }
    if (kind == "uncompressed") {
        s.record.kind = kSoundUncompressed;
        s.bytes = std::move(wav);
    } else {
        s.record.kind = kind == "compressed" ? kSoundCompressed : kSoundStreamed;
        s.bytes = EncodeOggVorbis(pcm, channels, rate);
        if (s.bytes.empty()) {
            r.Fail(r.PathOf("file"), "'" + file + "': the Ogg encoder refused the samples");
            return false;
        }
        // The streamed file is named after the asset, not after its WAV: sounds/mus_a.json gives
        // mus_a.ogg. WriteSounds uses this name when it writes the bytes beside the data file.
        if (s.record.kind == kSoundStreamed) s.record.fileName = name + ".ogg";
    }
    return tree->sounds.Add(name, std::move(s), index, error);
}

bool SourceTree_ParseShader(std::string_view text, const std::string& fileName, const std::string& folder,
                            const std::string& name, SourceTree* tree, std::string* error) {
    JsonPtr root;
    if (!Parse(text, fileName, &root, error)) return false;
    JsonObjectReader r(root.get(), fileName, "", error);
    r.AllowOnly({"index", "vertex", "fragment"});
    const std::optional<uint32_t> index = Json_Index(r);
    ShaderSource s;
    s.file = fileName;
    s.record.name = name;
    const char* keys[2] = {"vertex", "fragment"};
    for (int k = 0; k < 2 && r.Ok(); ++k) {
        std::string file;
        std::vector<uint8_t> bytes;
        if (!r.String(keys[k], &file, true) || !ReadNamedFile(r, r.PathOf(keys[k]), fs::path(folder) / file, &bytes)) {
            break;
        }
        std::string& code = k == 0 ? s.record.vertex : s.record.pixel;
        code.assign(bytes.begin(), bytes.end());
        ShaderStageInfo info;
        std::string problem;
        // Both stages are translated while reading so that a GLSL fault is reported with its file
        // and key. From the translation only the names of the vertex stage's inputs are kept; the
        // record holds the source text itself.
        if (!Shader_TranslateStage(code, k == 1, &info, &problem)) {
            r.Fail(r.PathOf(keys[k]), "'" + file + "': " + problem);
            break;
        }
        if (k == 0) {
            for (const auto& [semantic, number] : info.inputs) {
                (void)number;
                s.record.attributes.push_back(semantic);
            }
        }
    }
    if (!r.Ok()) return false;
    return tree->shaders.Add(name, std::move(s), index, error);
}

bool SourceTree_ParseScript(std::string_view text, const std::string& fileName, const std::string& name,
                            SourceTree* tree, std::string* error) {
    JsonPtr root;
    if (!Parse(text, fileName, &root, error)) return false;
    JsonObjectReader r(root.get(), fileName, "", error);
    r.AllowOnly({"index", "code"});
    const std::optional<uint32_t> index = Json_Index(r);
    ScriptSource s;
    s.file = fileName;
    // The default is set first and replaced when the key is given: scripts/foo.json without "code"
    // uses cvx_Script_foo. Whether such an entry exists is checked in WriteScriptsAndLists, since
    // the code table may be filled after reading.
    s.code = "cvx_Script_" + name;
    if (r.String("code", &s.code, false) && s.code.empty()) r.Fail(r.PathOf("code"), "expected a code entry's name");
    if (!r.Ok()) return false;
    return tree->scripts.Add(name, std::move(s), index, error);
}

// An asset's name is its JSON file's name without the extension, and its media paths start at the
// folder of its kind. The first file that fails ends the read.
bool SourceTree_ReadAssets(const std::string& root, SourceTree* tree, std::string* error) {
    const fs::path base(root);
    std::string text;
    // The parsers in this table share one signature so that a single loop can run them. Scripts
    // name no media files, so their parser takes no folder and has its own loop below.
    struct Folder {
        const char* name;
        bool (*parse)(std::string_view, const std::string&, const std::string&, const std::string&, SourceTree*,
                      std::string*);
    };
    static const Folder kFolders[] = {{"sprites", SourceTree_ParseSprite}, {"tilesets", SourceTree_ParseTileset},
                                      {"fonts", SourceTree_ParseFont},     {"sounds", SourceTree_ParseSound},
                                      {"shaders", SourceTree_ParseShader}};
    for (const Folder& folder : kFolders) {
        for (const auto& path : Json_FilesOf(base / folder.name)) {
            if (!Json_ReadText(path, &text, error)) return false;
            if (!folder.parse(text, path.string(), (base / folder.name).string(), path.stem().string(), tree, error)) {
                return false;
            }
        }
    }
    for (const auto& path : Json_FilesOf(base / "scripts")) {
        if (!Json_ReadText(path, &text, error)) return false;
        if (!SourceTree_ParseScript(text, path.string(), path.stem().string(), tree, error)) return false;
    }
    return true;
}

namespace {

// Resolves a copy, which leaves the const tree's table as it was read.
template <typename T>
bool Resolved(const AssetTable<T>& in, AssetTable<T>* out, std::string* error) {
    *out = in;
    return out->Resolve(error);
}

// Sorts the sounds into one entry list per audio group. Group 0 goes into the data file's own AUDO
// chunk, the other groups into files of their own, and streamed sounds into one file each.
// Streamed files are written during the walk, so a later failure can leave some of them in
// sideDirectory.
bool WriteSounds(const SourceTree& tree, GameDataBuilder& builder, const std::string& sideDirectory,
                 std::string* error) {
    AssetTable<SoundSource> sounds = tree.sounds;
    if (!sounds.Resolve(error)) return false;
    std::vector<std::string> groups = tree.audioGroups;
    if (groups.empty()) {
        // Without a list the groups are named by number, up to the highest the sounds use.
        int32_t highest = 0;
        // Sounds in groups 0 and 2 give the three names audiogroup_default, audiogroup1 and
        // audiogroup2. As highest starts at 0, there is at least one group either way, which the
        // use of entries[0] below relies on.
        for (const auto& entry : sounds.Entries()) highest = std::max(highest, entry.value.record.group);
        groups.push_back("audiogroup_default");
        for (int32_t g = 1; g <= highest; ++g) groups.push_back("audiogroup" + std::to_string(g));
    }
    std::vector<std::vector<AudioEntry>> entries(groups.size());
    std::vector<SoundRecord> records;
    for (uint32_t i = 0; i < sounds.SlotCount(); ++i) {
        const auto* entry = sounds.At(i);
        if (entry == nullptr) {
            // A free index still gets a record, marked empty, because a sound's position in this
            // list is its index; leaving it out would move the sounds after it.
            records.push_back(SoundRecord{});
            records.back().empty = true;
            continue;
        }
        SoundRecord record = entry->value.record;
        if (record.group < 0 || size_t(record.group) >= groups.size()) {
            *error = entry->value.file + ": group: no audio group " + std::to_string(record.group) +
                     " (game.json's \"audio_groups\" names " + std::to_string(groups.size()) + ")";
            return false;
        }
        if (record.kind == kSoundStreamed) {
            if (sideDirectory.empty()) {
                *error = entry->value.file + ": a streamed sound needs an output folder for '" + record.fileName + "'";
                return false;
            }
            if (!WriteBytesFile((fs::path(sideDirectory) / record.fileName).string(), entry->value.bytes, error)) {
                return false;
            }
            // A streamed sound has no AUDO entry, and -1 marks that.
            record.audioIndex = -1;
        } else {
            auto& list = entries[size_t(record.group)];
            // The index counts within the sound's own group: sounds a, b and c in groups 0, 1 and
            // 0 get 0, 0 and 1. It is taken before the push, while the list's size is still the
            // new entry's position.
            record.audioIndex = int32_t(list.size());
            list.push_back(AudioEntry{entry->value.bytes, false});
        }
        records.push_back(std::move(record));
    }
    // The qualified name picks the SOND writer of sound_records.h and not this function of the
    // same name.
    gamedata::WriteSounds(builder, records);
    WriteAudioEntries(builder, entries[0]);
    WriteAudioGroups(builder, groups);
    for (size_t g = 1; g < groups.size(); ++g) {
        // A group that is empty, or whose sounds are all streamed, gets no file.
        if (entries[g].empty()) continue;
        if (sideDirectory.empty()) {
            *error = "audio group " + std::to_string(g) + " (" + groups[g] +
                     ") has sounds, and audiogroup files need an output folder";
            return false;
        }
        const std::string path = (fs::path(sideDirectory) / ("audiogroup" + std::to_string(g) + ".dat")).string();
        if (!WriteAudioGroupFile(path, entries[g], error)) return false;
    }
    return true;
}

// Builds one record per script slot, free ones marked empty, so that an index found in the table
// also fits records. The name lists are resolved through these records afterwards, so the records
// have to be complete first.
bool WriteScriptsAndLists(const SourceTree& tree, GameDataBuilder& builder, std::string* error) {
    AssetTable<ScriptSource> scripts = tree.scripts;
    if (!scripts.Resolve(error)) return false;
    std::vector<ScriptRecord> records;
    for (uint32_t i = 0; i < scripts.SlotCount(); ++i) {
        const auto* entry = scripts.At(i);
        ScriptRecord record;
        if (entry == nullptr) {
            record.empty = true;
        } else {
            // Looks the script's code entry up by name, so tree.code must have been filled by now;
            // with an empty code table a tree that has scripts fails here.
            const std::optional<uint32_t> code = tree.code.IndexOf(entry->value.code);
            if (!code) {
                *error = entry->value.file + ": code: no code entry '" + entry->value.code + "' in the game's code table";
                return false;
            }
            record.name = "cvx_Script_" + entry->name;
            record.codeIndex = *code;
        }
        records.push_back(std::move(record));
    }
    if (!records.empty()) WriteScripts(builder, records);
    auto list = [&](const std::vector<NameListSource>& names, std::vector<uint32_t>* codes) {
        for (const NameListSource& item : names) {
            const std::optional<uint32_t> index = scripts.IndexOf(item.name);
            if (!index) {
                *error = item.where + ": no script named '" + item.name + "' (scripts/" + item.name + ".json)";
                return false;
            }
            // The lists hold code entries and not script indices: a script at index 3 whose code
            // is entry 40 adds 40. Names keep the order of game.json.
            codes->push_back(records[*index].codeIndex);
        }
        return true;
    };
    std::vector<uint32_t> global, gameEnd;
    if (!list(tree.globalScripts, &global) || !list(tree.gameEndScripts, &gameEnd)) return false;
    if (!global.empty()) WriteGlobalScripts(builder, global);
    if (!gameEnd.empty()) WriteGameEndScripts(builder, gameEnd);
    return true;
}

}  // namespace

// Resolves copies of the tables and writes kind by kind, stopping at the first failure. Kinds
// without assets are passed over, except that scripts are still looked at.
bool SourceTree_WriteAssets(const SourceTree& tree, GameDataBuilder& builder, const std::string& sideDirectory,
                            std::string* error) {
    AssetTable<SpriteSource> sprites{"sprite"};
    AssetTable<RenderedFont> fonts{"font"};
    AssetTable<BackgroundSource> tilesets{"tileset"};
    if (!Resolved(tree.sprites, &sprites, error) || !Resolved(tree.fonts, &fonts, error) ||
        !Resolved(tree.tilesets, &tilesets, error)) {
        return false;
    }
    // Sprites, fonts and tile sets are written by one call, so one asset of any of the three is
    // enough to make it, and the other lists may be empty.
    if (sprites.Size() + fonts.Size() + tilesets.Size() > 0) {
        std::vector<SpriteSource> spriteSlots;
        for (uint32_t i = 0; i < sprites.SlotCount(); ++i) {
            // A free index is passed on as a placeholder, with present false for a sprite and
            // nullopt for a font or tile set, so that an asset's position in its list stays its
            // index.
            spriteSlots.push_back(sprites.At(i) != nullptr ? sprites.At(i)->value : SpriteSource{});
            spriteSlots.back().present = sprites.At(i) != nullptr;
        }
        std::vector<std::optional<RenderedFont>> fontSlots;
        for (uint32_t i = 0; i < fonts.SlotCount(); ++i) {
            fontSlots.push_back(fonts.At(i) != nullptr ? std::optional(fonts.At(i)->value) : std::nullopt);
        }
        std::vector<std::optional<BackgroundSource>> tileSlots;
        for (uint32_t i = 0; i < tilesets.SlotCount(); ++i) {
            tileSlots.push_back(tilesets.At(i) != nullptr ? std::optional(tilesets.At(i)->value) : std::nullopt);
        }
        WriteSpritesAndFonts(builder, std::move(spriteSlots), fontSlots, TextureEncoding::Png, 2048, tileSlots);
    }
    if (tree.sounds.Size() > 0 && !WriteSounds(tree, builder, sideDirectory, error)) return false;
    if (tree.shaders.Size() > 0) {
        AssetTable<ShaderSource> shaders = tree.shaders;
        if (!shaders.Resolve(error)) return false;
        std::vector<ShaderSourceRecord> records;
        for (uint32_t i = 0; i < shaders.SlotCount(); ++i) {
            // The runner numbers shaders in list order, passing over free entries: a gap would move
            // every later shader to another index than its pin.
            if (shaders.At(i) == nullptr) {
                *error = "shaders: index " + std::to_string(i) +
                         " is free: shader indices run from 0 without gaps (the runner numbers them in order)";
                return false;
            }
            records.push_back(shaders.At(i)->value.record);
        }
        WriteShaders(builder, records);
    }
    // Called even when the tree has no scripts, because game.json's lists may still name one, and
    // that has to be reported.
    return WriteScriptsAndLists(tree, builder, error);
}

}  // namespace gamedata
