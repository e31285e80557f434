/*
 * Does the text work behind the string built-ins, on UTF-8 views and with no state of its own.
 * Callers speak in 1-based character positions; inside, these become byte offsets by walking from
 * the front, because characters differ in length. Searches look for bytes first and then check
 * that the hit lies at a character start. Functions returning a view point into the caller's text,
 * while those that change it build a new string. A split keeps its place in a SplitScan that the
 * caller holds between calls.
 */
#include "collections/string_ops.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/base/real_convert.h"
#include "platform/text/utf8_text.h"

namespace {

// The byte length of the character at `at`. Loops add it to their offset, so it must be at least 1
// inside the text or they would not end.
inline size_t Step(std::string_view text, size_t at) { return UTF8_CharBytesAt(text.data(), text.size(), at); }

// The size test comes first so that text[at] is not read past the end; comparing the first byte
// then spares most memcmp calls.
inline bool MatchesAt(std::string_view text, size_t at, std::string_view needle) {
    if (needle.empty()) return at <= text.size();
    return at + needle.size() <= text.size() && text[at] == needle[0] &&
           std::memcmp(text.data() + at, needle.data(), needle.size()) == 0;
}

// The start of the character before offset `at` (at > 0): back over continuation bytes.
size_t PreviousStart(std::string_view text, size_t at) {
    // With at = 0 this would wrap, hence the precondition. The loop also stops at offset 0, even
    // if the text begins with a continuation byte.
    size_t p = at - 1;
    while (p > 0 && UTF8_IsContinuation(static_cast<uint8_t>(text[p]))) --p;
    return p;
}

// The code point at an offset inside the text; its decoding stops at the text's terminator.
uint32_t CodeAt(std::string_view text, size_t at) { return UTF8_PeekChar(text.data() + at); }

// The next occurrence of a non-empty needle at a character start at or after the character start p
// (which moves to it, *pos counting the characters passed); false when there is none. A byte match
// inside a character is passed over, as a character-by-character scan would.
bool NextMatch(std::string_view needle, std::string_view text, size_t& p, int64_t& pos) {
    // A hit at or past the text size means no match. If the hit lies inside a character, stepping
    // to it carries p beyond it, and the search resumes from that next character start.
    while (p < text.size()) {
        const size_t hit = UTF8_FindBytes(text.data(), text.size(), p, needle.data(), needle.size());
        if (hit >= text.size()) return false;
        pos += UTF8_StepTo(text.data(), text.size(), &p, hit);
        if (p == hit) return true;
    }
    return false;
}

// Forward search from the character start p with position pos.
int32_t SearchForward(std::string_view needle, std::string_view text, size_t p, int64_t pos) {
    // An empty needle matches right at the start position, also at the end of the text.
    if (needle.empty()) return p <= text.size() ? static_cast<int32_t>(pos) : 0;
    return NextMatch(needle, text, p, pos) ? static_cast<int32_t>(pos) : 0;
}

// The position of the last match at a character start at or before offset `limit`. The walk goes
// forward, so positions count characters exactly as every forward step does, malformed text included.
int32_t LastMatchUpTo(std::string_view needle, std::string_view text, size_t limit) {
    if (needle.empty()) {
        // Every character start matches: the last one at or before the limit.
        size_t p = 0;
        // If the limit lies inside a character, the walk ends beyond it and one position is taken
        // back. For "aé" (3 bytes) and limit 2, p goes to 1 and then 3, pos becomes 3 and drops to
        // 2, the position of "é".
        int64_t pos = 1 + UTF8_StepTo(text.data(), text.size(), &p, limit);
        if (p > limit) --pos;
        return static_cast<int32_t>(pos);
    }
    int32_t found = 0;
    size_t p = 0;
    int64_t pos = 1;
    // Goes through the matches in order and keeps the last one not beyond the limit. It moves on
    // by one character, not by the needle, so overlapping matches are seen: "ab" in "abab" gives
    // 1, then 3.
    while (NextMatch(needle, text, p, pos) && p <= limit) {
        found = static_cast<int32_t>(pos);
        p += Step(text, p);
        ++pos;
    }
    return found;
}

}  // namespace

// Stops at the end of the text, and a count of 0 or less moves nothing. The number passed, stored
// through `skipped`, lets a caller tell a position exactly at the end from one beyond it.
size_t String_SkipChars(std::string_view text, size_t from, int64_t count, int64_t* skipped) {
    size_t p = from;
    int64_t n = 0;
    while (n < count && p < text.size()) {
        p += Step(text, p);
        ++n;
    }
    if (skipped != nullptr) *skipped = n;
    return p;
}

// Byte offsets of the character starts, in order; an empty text gives an empty list.
std::vector<size_t> String_CharOffsets(std::string_view text) {
    std::vector<size_t> offsets;
    for (size_t p = 0; p < text.size(); p += Step(text, p)) offsets.push_back(p);
    return offsets;
}

int32_t String_Position(std::string_view needle, std::string_view text) {
    if (text.size() < needle.size()) return 0;
    return SearchForward(needle, text, 0, 1);
}

// A negative start finds nothing, while 0 is treated as 1. The answer counts from the start of the
// text, because the search begins with position `first`.
int32_t String_PositionFrom(std::string_view needle, std::string_view text, int32_t start) {
    if (start < 0 || text.size() < needle.size()) return 0;
    const int32_t first = std::max(start, 1);
    const size_t p = String_SkipChars(text, 0, first - 1, nullptr);
    return SearchForward(needle, text, p, first);
}

int32_t String_LastPosition(std::string_view needle, std::string_view text) {
    // Ruling out the empty text keeps size() - 1 from wrapping.
    if (text.empty() || text.size() < needle.size()) return 0;
    return LastMatchUpTo(needle, text, text.size() - 1);
}

int32_t String_LastPositionFrom(std::string_view needle, std::string_view text, int32_t start) {
    // Start 0 tests only the first character and reports a match there as 0.
    if (start <= 0 || text.size() < needle.size()) return 0;
    // A start past the end makes the limit the text size, so the whole text is searched.
    return LastMatchUpTo(needle, text, String_SkipChars(text, 0, start - 1, nullptr));
}

int32_t String_Count(std::string_view needle, std::string_view text) {
    // An empty needle counts once per character, so the answer is the text's length in characters.
    if (needle.empty()) {
        size_t p = 0;
        return static_cast<int32_t>(UTF8_StepTo(text.data(), text.size(), &p, text.size()));
    }
    int32_t count = 0;
    size_t p = 0;
    int64_t pos = 0;
    while (NextMatch(needle, text, p, pos)) {
        ++count;
        p += Step(text, p);  // matches may overlap: the next test is at the next character
    }
    return count;
}

// Index 0 and 1 both mean the first character; past the end the view is empty.
std::string_view String_CharAt(std::string_view text, int32_t index) {
    const size_t p = String_SkipChars(text, 0, std::max(index - 1, 0), nullptr);
    if (p >= text.size()) return std::string_view();
    return text.substr(p, Step(text, p));
}

int32_t String_OrdAt(std::string_view text, int32_t index) {
    int64_t skipped = 0;
    const int64_t want = std::max(index - 1, 0);
    const size_t p = String_SkipChars(text, 0, want, &skipped);
    // Fewer characters passed than wanted means the position is beyond the end. For "abc", index 4
    // passes all 3 and answers 0, while index 5 wants 4 and answers -1.
    if (skipped < want) return -1;
    return p >= text.size() ? 0 : static_cast<int32_t>(CodeAt(text, p));
}

std::string_view String_Copy(std::string_view text, int32_t index, int32_t count) {
    int64_t skipped = 0;
    const int64_t want = std::max(index - 1, 0);
    const size_t p = String_SkipChars(text, 0, want, &skipped);
    if (skipped < want) return std::string_view();
    // The count starts from p and stops at the end of the text; a negative one gives an empty
    // view. "hello" from 2 with count 3 covers bytes 1 to 3, "ell".
    const size_t end = String_SkipChars(text, p, std::max(count, 0), nullptr);
    return text.substr(p, end - p);
}

std::string String_Delete(std::string_view text, int32_t index, int32_t count) {
    if (index < 1 || count < 1) return std::string(text);
    int64_t skipped = 0;
    const size_t p = String_SkipChars(text, 0, index - 1, &skipped);
    // A position beyond the end leaves the text unchanged. Otherwise the parts around the gap are
    // joined: "hello" with index 2 and count 3 has p = 1 and end = 4, giving "ho".
    if (skipped < index - 1) return std::string(text);
    const size_t end = String_SkipChars(text, p, count, nullptr);
    std::string out(text.substr(0, p));
    out.append(text.substr(end));
    return out;
}

// A position past the end appends, and 0 or 1 puts the needle in front.
std::string String_Insert(std::string_view needle, std::string_view text, int32_t index) {
    const size_t p = String_SkipChars(text, 0, std::max(index - 1, 0), nullptr);
    std::string out;
    out.reserve(text.size() + needle.size());
    out.append(text.substr(0, p));
    out.append(needle);
    out.append(text.substr(p));
    return out;
}

// Characters are decoded and encoded anew instead of changed in place, since the other case may
// take a different number of bytes.
std::string String_ChangeCase(std::string_view text, bool upper) {
    std::string out;
    out.reserve(text.size());
    for (size_t p = 0; p < text.size(); p += Step(text, p)) {
        uint32_t c = CodeAt(text, p);
        if (upper ? UTF8_IsLowerCode(c) : UTF8_IsUpperCode(c)) c = upper ? UTF8_ToUpperCode(c) : UTF8_ToLowerCode(c);
        out += UTF8_Encode(c);
    }
    return out;
}

std::string String_KeepAscii(std::string_view text, bool letters, bool digits) {
    std::string out;
    for (size_t p = 0; p < text.size(); p += Step(text, p)) {
        // The first byte decides for the whole character. Multi-byte characters start with a byte
        // outside these ranges, so they are dropped as a unit.
        const char c = text[p];
        const bool isLetter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool isDigit = c >= '0' && c <= '9';
        if ((letters && isLetter) || (digits && isDigit)) out += c;
    }
    return out;
}

// Works byte by byte, which UTF-8 permits: neither "#" nor a backslash can occur inside a
// multi-byte character. The extra ++i passes the hash that was just written; a backslash before
// something else is kept.
std::string String_HashToNewline(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '#') {
            out += '#';
            ++i;
        } else if (text[i] == '#') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string_view String_TrimSpaces(std::string_view text, bool start, bool end) {
    size_t first = 0;
    if (start)
        while (first < text.size() && UTF8_IsTrimSpaceCode(CodeAt(text, first))) first += Step(text, first);
    size_t last = text.size();
    if (end)
        while (last > first) {
            // Stepping back is held at first, so the end trim cannot reach into what the start
            // trim removed.
            const size_t previous = std::max(PreviousStart(text, last), first);
            if (!UTF8_IsTrimSpaceCode(CodeAt(text, previous))) break;
            last = previous;
        }
    // Keeps last - first from wrapping if the forward walk went beyond the end.
    if (first > last) first = last;
    return text.substr(first, last - first);
}

// Gives one piece per call; the caller passes the same scan until the answer is false. The rest of
// the text comes last, even when empty: "a," split at "," gives "a" and then an empty piece.
bool String_NextPiece(std::string_view text, const std::vector<std::string>& delimiters, int64_t maxSplits,
                      SplitScan& scan, std::string_view* piece) {
    if (scan.done) return false;
    // Empty delimiters are skipped, as they would match without moving. With exactly one usable
    // delimiter the fast search is taken.
    const std::string* single = nullptr;
    int nonEmpty = 0;
    for (const std::string& delimiter : delimiters)
        if (!delimiter.empty()) {
            single = &delimiter;
            ++nonEmpty;
        }
    // A reference, so the place reached is kept in the scan for the next call.
    size_t& p = scan.at;
    while (scan.splits < maxSplits && p < text.size()) {
        size_t matched = 0;
        if (nonEmpty == 1) {
            // One delimiter: jump from match to match.
            int64_t passed = 0;
            if (!NextMatch(*single, text, p, passed)) break;
            matched = single->size();
        } else {
            bool fits = false;
            // The first delimiter in the list that matches wins, not the longest: with "a" before
            // "ab", "ab" is cut after the "a".
            for (const std::string& delimiter : delimiters) {
                if (delimiter.empty() || delimiter.size() > text.size() - p) continue;
                fits = true;
                if (MatchesAt(text, p, delimiter)) {
                    matched = delimiter.size();
                    break;
                }
            }
            // What is left only gets shorter, so once no delimiter fits, none can match later. An
            // empty delimiter list ends here too.
            if (!fits) break;
            if (matched == 0) {
                p += Step(text, p);
                continue;
            }
        }
        *piece = text.substr(scan.pieceStart, p - scan.pieceStart);
        // The piece was taken before this move; the next one starts right behind the delimiter.
        p += matched;
        scan.pieceStart = p;
        ++scan.splits;
        return true;
    }
    *piece = text.substr(scan.pieceStart);
    scan.done = true;
    return true;
}

// Turns a script's offset and length into first, count and step. With n = 5, start -2 and length
// 10, first is 3, the end is cut from 13 to 5 and count is 2. With start 1 and length -4, only
// elements 1 and 0 exist that way, so count is 2 and step -1.
TextRange String_ResolveRange(int64_t n, double start, double length) {
    TextRange range;
    if (n <= 0) {
        range.count = 0;
        return range;
    }
    const auto count = static_cast<double>(n);
    // s = trunc(min(n - 1, max(start, -n))), counted from the end when negative.
    double s = start < -count ? -count : start;
    if (!(s < count - 1)) s = count - 1;  // NaN takes the last element
    int64_t first = Real_ToInt64Trunc(s);
    // The sign is tested after truncation, so a start of -0.5 becomes 0 and means the first
    // element, not the last.
    if (first < 0) first += n;
    first = std::clamp<int64_t>(first, 0, n - 1);
    range.first = first;
    if (length < 0) {
        // Going backwards from first there are first + 1 elements; the limit is applied as a
        // double, before the conversion to an integer.
        const double wanted = std::min(-length, static_cast<double>(first + 1));
        range.count = std::clamp<int64_t>(Real_ToInt64Trunc(wanted), 0, first + 1);
        range.step = -1;
    } else {
        // Cutting at count first keeps a huge length out of the integer conversion. Fractions are
        // dropped from the sum: first 1 and length 1.9 end at 2, so one element is taken.
        const double end = std::min(static_cast<double>(first) + length, count);
        const int64_t last = Real_ToInt64Trunc(end);
        // A NaN length truncates to the integer indefinite: nothing is taken.
        range.count = last == std::numeric_limits<int64_t>::min() ? 0 : std::clamp<int64_t>(last - first, 0, n - first);
        range.step = 1;
    }
    return range;
}

std::string String_FormatFixed(double value, int64_t total, int64_t decimals) {
    constexpr int64_t kLimit = 1024;
    const int64_t precision = std::clamp<int64_t>(decimals, 0, kLimit);
    const int64_t width = std::min<int64_t>(std::clamp<int64_t>(total, 0, kLimit) + precision + (precision > 0 ? 1 : 0),
                                            2 * kLimit + 1);
    // The largest double has 309 digits before the point, so 400 extra bytes also cover the sign
    // and the point, and the conversion fits.
    std::vector<char> digits(static_cast<size_t>(precision) + 400);
    const std::to_chars_result written = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                                       std::chars_format::fixed, static_cast<int>(precision));
    const auto used = static_cast<int64_t>(written.ptr - digits.data());
    std::string out;
    if (used < width) out.assign(static_cast<size_t>(width - used), ' ');
    out.append(digits.data(), static_cast<size_t>(used));
    return out;
}
