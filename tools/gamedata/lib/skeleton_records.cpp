/*
 * Writes skeleton sprites in two forms, as the skeleton part of a sprite record and as loose
 * files, and builds a small test skeleton. A SkeletonSource holds the plain texts and page images:
 * WriteSkeletonFiles saves it to a folder, while SkeletonRecordFrom turns it into a SkeletonRecord
 * for WriteSkeletonPart. Texts stay plain in both structures and are scrambled only as they are
 * written to the chunk.
 */
#include "skeleton_records.h"

#include <fstream>
#include <stdexcept>

#include "sprites/skeleton/skeleton_text_key.h"

namespace gamedata {

namespace {

// Scrambles a copy, so the caller's text stays readable. The scrambling works in place and keeps
// the byte count, which is why the lengths written ahead of the texts can be taken from the plain
// strings.
void WriteScrambled(ChunkWriter& w, const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    skel::ScrambleText(bytes.data(), bytes.size(), +1);
    w.Raw(bytes.data(), bytes.size());
}

// An open that fails also sets the stream's fail state, so the one test after the write catches
// both cases. Binary mode keeps line ends as they are on Windows.
void WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

void WriteSkeletonPart(ChunkWriter& w, const SkeletonRecord& s) {
    w.I32(s.version);
    w.U32(0);  // not read
    w.U32(static_cast<uint32_t>(s.json.size()));
    w.U32(static_cast<uint32_t>(s.atlas.size()));
    // The two layouts differ in order as well as content: here the page's values stand before the
    // texts, while the later layout puts a page count before them and the page sizes after them.
    if (s.version == 0 || s.version == 1) {
        w.I32(s.value);
        w.I32(s.width);
        w.I32(s.height);
        WriteScrambled(w, s.json);
        WriteScrambled(w, s.atlas);
        return;
    }
    w.U32(static_cast<uint32_t>(s.pages.size()));
    WriteScrambled(w, s.json);
    WriteScrambled(w, s.atlas);
    for (const SkeletonRecord::Page& p : s.pages) {
        w.I32(p.width);
        w.I32(p.height);
        w.I32(p.extra);
    }
}

SkeletonSource ArmSkeleton() {
    SkeletonSource s;
    s.pageNames = {"arm.png"};
    // Upper arm white, the red skin's upper arm red, the forearm green.
    Image page = Image::Filled(64, 32, 0);
    // The rectangles must match the atlas regions below: rows 0 to 9 are "upper", 12 to 21
    // "upper_red" and 24 to 31 "lower". Two clear rows lie between neighbours. Pixels hold red in
    // the lowest byte and alpha in the highest.
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 40; ++x) page.Set(x, y, 0xFFFFFFFFu);
        for (int x = 0; x < 40; ++x) page.Set(x, 12 + y, 0xFF0000FFu);
    }
    for (int y = 24; y < 32; ++y) {
        for (int x = 0; x < 30; ++x) page.Set(x, y, 0xFF00FF00u);
    }
    s.pages.push_back(page);
    s.atlas =
        "# the arm's one page\n"
        "page arm.png 64 32\n"
        "region upper 0 0 40 10\n"
        "region upper_red 0 12 40 10\n"
        "region lower 0 24 30 8\n";
    // Attachment names and paths refer to atlas regions, so a rename has to be made in both texts.
    // The numbers fit together too: the upper region's x of 20 is half its width of 40, the lower
    // bone starts at x 40 where the upper one ends, and the mesh spans 30 by 8 like its region.
    s.json = R"({
  "bones": [
    { "name": "root" },
    { "name": "upper", "parent": "root", "length": 40 },
    { "name": "lower", "parent": "upper", "length": 30, "x": 40 }
  ],
  "slots": [
    { "name": "upper", "bone": "upper", "attachment": "upper" },
    { "name": "lower", "bone": "lower", "attachment": "lower", "color": "ffffffff", "dark": "102030", "blend": 1 },
    { "name": "box", "bone": "root", "attachment": "box" },
    { "name": "clip", "bone": "root", "attachment": "clip" }
  ],
  "skins": [
    { "name": "default", "attachments": [
      { "slot": "upper", "name": "upper", "type": "region", "x": 20 },
      { "slot": "lower", "name": "lower", "type": "mesh",
        "vertices": [0, -4, 30, -4, 30, 4, 0, 4], "uvs": [0, 1, 1, 1, 1, 0, 0, 0],
        "triangles": [0, 1, 2, 2, 3, 0] },
      { "slot": "box", "name": "box", "type": "boundingbox", "vertices": [-5, -5, 75, -5, 75, 5, -5, 5] },
      { "slot": "clip", "name": "clip", "type": "clipping", "end": "lower",
        "vertices": [-10, -10, 80, -10, 80, 10, -10, 10] }
    ] },
    { "name": "red", "attachments": [
      { "slot": "upper", "name": "upper", "type": "region", "path": "upper_red", "x": 20 }
    ] }
  ],
  "events": [ { "name": "hit", "int": 7, "float": 0.5, "string": "bang" } ],
  "animations": [
    { "name": "raise",
      "bones": [ { "bone": "upper", "rotate": [ { "time": 0, "value": 0 }, { "time": 1, "value": 90 } ] } ],
      "events": [ { "time": 0.5, "name": "hit" } ] },
    { "name": "wave",
      "bones": [ { "bone": "lower", "rotate": [ { "time": 0, "value": 0, "stepped": true },
                                                 { "time": 0.5, "value": 45, "stepped": true },
                                                 { "time": 1, "value": 0 } ] } ],
      "slots": [ { "slot": "lower", "color": [ { "time": 0, "color": "ffffffff" }, { "time": 1, "color": "00000000" } ] } ] }
  ]
}
)";
    return s;
}

void WriteSkeletonFiles(const std::filesystem::path& folder, const std::string& base, const SkeletonSource& source) {
    WriteFile(folder / (base + ".json"), source.json.data(), source.json.size());
    WriteFile(folder / (base + ".atlas"), source.atlas.data(), source.atlas.size());
    // Stops at the shorter of the two lists, so a page without a name is not written. Files take
    // the page's own name, not base, and replace a file of that name in the folder.
    for (size_t i = 0; i < source.pages.size() && i < source.pageNames.size(); ++i) {
        const std::vector<uint8_t> png = EncodePng(source.pages[i]);
        WriteFile(folder / source.pageNames[i], png.data(), png.size());
    }
}

SkeletonRecord SkeletonRecordFrom(const SkeletonSource& source) {
    SkeletonRecord r;
    r.version = 3;
    r.json = source.json;
    r.atlas = source.atlas;
    // Page names are not carried over; the record knows pages by order and size only.
    for (const Image& page : source.pages) r.pages.push_back({page.width, page.height, 0});
    return r;
}

}  // namespace gamedata
