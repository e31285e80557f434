// The atlas: a line text of pages and their regions (docs/sprites.md), and the regions' texture
// coordinates.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "sprites/skeleton/skeleton_runtime.h"

namespace skel {

namespace {

// Turns the atlas text into pages and regions, finds regions by name, and works out where each
// region lies on its page as fractions of the page size. Atlas::Create parses every line first,
// then runs the texture hook on each page, and only then computes the coordinates from the sizes
// the pages have by that point. The destructor passes the pages to the dispose hook. Both read the
// one set of hooks kept here, so SetAtlasHooks must run before Create if textures are to be made.
AtlasHooks g_hooks;

constexpr int kLargestSide = 16384;

// The whitespace-separated words of one line.
std::vector<std::string> Words(const char* begin, const char* end) {
    std::vector<std::string> words;
    const char* p = begin;
    // A carriage return counts as a blank, so text with \r\n line ends does not leave one stuck to
    // the last word.
    while (p < end) {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
        const char* start = p;
        while (p < end && *p != ' ' && *p != '\t' && *p != '\r') ++p;
        if (p > start) words.emplace_back(start, p);
    }
    return words;
}

bool ParseSide(const std::string& word, int lowest, int* out) {
    int value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be a number: "12a" stops early and fails, and a value too big for int
    // fails through ec. The caller's variable is written only on success.
    if (ec != std::errc() || end != word.data() + word.size() || value < lowest || value > kLargestSide) return false;
    *out = value;
    return true;
}

}  // namespace

void Color::Clamp() {
    r = std::clamp(r, 0.0f, 1.0f);
    g = std::clamp(g, 0.0f, 1.0f);
    b = std::clamp(b, 0.0f, 1.0f);
    a = std::clamp(a, 0.0f, 1.0f);
}

void SetAtlasHooks(const AtlasHooks& hooks) {
    g_hooks = hooks;
}

void AtlasRegion::UpdateUVs() {
    // A missing page or a size not above zero divides by 1 instead, which leaves the coordinates
    // in pixels. On a page 256 wide, x 64 and width 32 give u 0.25 and u2 0.375.
    const float w = page != nullptr && page->width > 0 ? float(page->width) : 1.0f;
    const float h = page != nullptr && page->height > 0 ? float(page->height) : 1.0f;
    u = float(x) / w;
    v = float(y) / h;
    u2 = float(x + width) / w;
    v2 = float(y + height) / h;
}

Atlas::~Atlas() {
    if (g_hooks.disposeTexture == nullptr) return;
    for (auto& page : pages) g_hooks.disposeTexture(page.get());
}

std::unique_ptr<Atlas> Atlas::Create(const char* text, size_t length, const std::string& directory,
                                     std::string* error) {
    auto atlas = std::make_unique<Atlas>();
    const char* p = text;
    const char* end = text + length;
    int line = 0;
    auto fail = [&](const std::string& what) {
        if (error != nullptr) *error = "atlas line " + std::to_string(line) + ": " + what;
        // No page has a texture yet: nothing for the dispose hook.
        atlas->pages.clear();
        return nullptr;
    };
    while (p < end) {
        // Counted before blank lines and # lines are skipped, so the number in an error matches
        // the line in the text, from 1.
        ++line;
        const char* eol = std::find(p, end, '\n');
        const std::vector<std::string> w = Words(p, eol);
        p = eol < end ? eol + 1 : end;
        if (w.empty() || w[0][0] == '#') continue;
        if (w[0] == "page") {
            if (w.size() != 4 && !(w.size() == 5 && w[4] == "premultiplied")) return fail("page NAME WIDTH HEIGHT [premultiplied]");
            auto page = std::make_unique<AtlasPage>();
            page->name = w[1];
            if (!ParseSide(w[2], 1, &page->width) || !ParseSide(w[3], 1, &page->height)) return fail("bad page size");
            page->premultiplied = w.size() == 5;
            atlas->pages.push_back(std::move(page));
        } else if (w[0] == "region") {
            if (atlas->pages.empty()) return fail("region before any page");
            if (w.size() != 6) return fail("region NAME X Y WIDTH HEIGHT");
            auto region = std::make_unique<AtlasRegion>();
            region->name = w[1];
            // The region belongs to the latest page line above it. The plain pointer stays good
            // while the vector grows, because each page is its own heap object.
            region->page = atlas->pages.back().get();
            if (!ParseSide(w[2], 0, &region->x) || !ParseSide(w[3], 0, &region->y) ||
                !ParseSide(w[4], 1, &region->width) || !ParseSide(w[5], 1, &region->height)) {
                return fail("bad region rectangle");
            }
            // Neither sum can overflow, as ParseSide holds each part to kLargestSide. A region
            // that ends exactly on the page's edge is accepted.
            if (region->x + region->width > region->page->width || region->y + region->height > region->page->height) {
                return fail("region " + region->name + " lies outside its page");
            }
            atlas->regions.push_back(std::move(region));
        } else {
            return fail("unknown record '" + w[0] + "'");
        }
    }
    // Pages get their textures (and may learn their real size) before the regions' coordinates.
    for (auto& page : atlas->pages) {
        // Directory and name are joined as they are, so the directory must bring its own closing
        // separator.
        if (g_hooks.createTexture != nullptr) g_hooks.createTexture(page.get(), (directory + page->name).c_str());
    }
    for (auto& region : atlas->regions) region->UpdateUVs();
    return atlas;
}

// The create hook is not called for a page added this way, yet the destructor passes it to the
// dispose hook like the others.
AtlasPage* Atlas::AddPage(const std::string& name, int width, int height, void* rendererObject) {
    auto page = std::make_unique<AtlasPage>();
    page->name = name;
    page->width = width;
    page->height = height;
    page->rendererObject = rendererObject;
    pages.push_back(std::move(page));
    return pages.back().get();
}

AtlasRegion* Atlas::AddRegion(const std::string& name, AtlasPage* page, int x, int y, int width, int height) {
    auto region = std::make_unique<AtlasRegion>();
    region->name = name;
    region->page = page;
    region->x = x, region->y = y, region->width = width, region->height = height;
    region->UpdateUVs();
    regions.push_back(std::move(region));
    return regions.back().get();
}

// Searches in order, so the first of several regions with the same name wins.
const AtlasRegion* Atlas::FindRegion(const std::string& name) const {
    for (const auto& region : regions) {
        if (region->name == name) return region.get();
    }
    return nullptr;
}

std::shared_ptr<RegionAttachment> AtlasAttachmentLoader::NewRegionAttachment(const std::string& name,
                                                                             const std::string& path) const {
    const AtlasRegion* region = m_atlas != nullptr ? m_atlas->FindRegion(path) : nullptr;
    if (region == nullptr) return nullptr;
    auto attachment = std::make_shared<RegionAttachment>(name);
    attachment->path = path;
    // The attachment points into the atlas, which must therefore outlive it.
    attachment->region = region;
    attachment->width = float(region->width);
    attachment->height = float(region->height);
    return attachment;
}

}  // namespace skel
