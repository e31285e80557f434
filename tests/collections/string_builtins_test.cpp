// The string built-ins as case tables: 1-based character positions over UTF-8, byte-exact error
// texts, splitting, joining and ranges, formatting, and calls per character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collections/builtin_args.h"
#include "core/runtime/object_model.h"
#include "core/runtime/script_array.h"
#include "math_test_support.h"

namespace {

// Runs the string built-ins by name over tables of arguments and expected texts or numbers, then
// compares the recorded errors. S and Array make the arguments, and Strings turns an array result
// into plain strings for comparison. Ownership is split: strings made by S are listed in m_texts
// and released in TearDown, while arrays and kept results go to the object graph, which the base
// fixture frees. A test therefore releases neither itself.
class StringBuiltins : public MathFixture {
protected:
    // Values for a call: numbers as reals, texts as strings (released at the end of the test).
    RValue S(const char* text) {
        RValue value;
        RValue_FromText(value, text);
        // Listed here for release in TearDown, so a test passes the returned value on and doesn't
        // release it.
        m_texts.push_back(value);
        return value;
    }
    // Built by the same internal built-in that scripts' array literals can use, and kept in the
    // graph until the test ends.
    RValue Array(std::vector<RValue> elements) { return Keep(Call("@@NewCVXArray@@", std::move(elements))); }
    std::vector<std::string> Strings(const char* name, std::vector<RValue> args) {
        RValue r = Keep(Call(name, std::move(args)));
        std::vector<std::string> out;
        EXPECT_EQ(RValue_Kind(r), VALUE_ARRAY) << name;
        // ASSERT can't be used in a function that returns a value, so a wrong kind is recorded
        // above and an empty list returned before r.array is touched.
        if (RValue_Kind(r) != VALUE_ARRAY) return out;
        // Each element is turned into text, so a number and its string look alike here; a test
        // that cares about the kind reads the element itself.
        for (int32_t i = 0; i < r.array->Length(); ++i) out.push_back(RValue_ToText(*r.array->ElementAt(i)));
        return out;
    }
    void TearDown() override {
        // Done before the base TearDown, which then frees the graph's objects and puts the
        // generator and the epsilon back.
        for (RValue& text : m_texts) RValue_Release(text);
        MathFixture::TearDown();
    }
    std::vector<RValue> m_texts;
};

// The arguments are values made by the fixture's S and Array, so these tables are built inside a
// test body, where their strings stay alive until TearDown.
struct TextCase {
    const char* name;
    std::vector<RValue> args;
    std::string expected;
};

struct NumberCase {
    const char* name;
    std::vector<RValue> args;
    double expected;
};

TEST_F(StringBuiltins, ConversionAndFormatting) {
    // The value behind placeholder n is n itself, so the result "1000|999" shows that indices of
    // three and four digits are read whole and reach the right argument.
    std::vector<RValue> many = {S("{1000}|{999}")};
    for (int i = 0; i <= 1000; ++i) many.push_back(Real(i));
    // The second argument of string_format pads the integer part: 3.14159 with 5 and 2 gives four
    // spaces, then "3.14", and a minus sign counts towards the width. Negative widths act as 0. A
    // placeholder without a matching argument stays as text, and doubled braces aren't an escape:
    // "{{0}}" with 1 gives "{1}". ansi_char keeps the low byte, so 0x141 gives 0x41, "A", and 256
    // gives an empty text.
    const TextCase cases[] = {
        {"string_format", {Real(3.14159), Real(5), Real(2)}, "    3.14"},
        {"string_format", {Real(7), Real(0), Real(0)}, "7"},
        {"string_format", {Real(-1.5), Real(6), Real(1)}, "    -1.5"},
        {"string_format", {Real(2.5), Real(-3), Real(-1)}, "2"},
        {"string_format", {S("as is"), Real(9), Real(2)}, "as is"},
        {"string", {}, ""},
        {"string", {Real(5)}, "5"},
        {"string", {S("{1}-{0}"), S("a"), S("b")}, "b-a"},
        {"string", {S("{0}{0}{2}"), S("x"), S("y")}, "xx{2}"},
        {"string", {S("{{0}} {x}"), Real(1)}, "{1} {x}"},
        {"string", many, "1000|999"},
        {"string_ext", {S("{0}+{1}"), Array({Real(1), S("b")})}, "1+b"},
        {"chr", {Real(0x20AC)}, "\xE2\x82\xAC"},
        {"chr", {Real(0)}, ""},
        {"chr", {Real(0x110000)}, "\xF4\x90\x80\x80"},
        {"ansi_char", {Real(0x141)}, "A"},
        {"ansi_char", {Real(256)}, ""},
    };
    for (const TextCase& c : cases) EXPECT_EQ(CallText(c.name, c.args), c.expected) << c.name;
    // Script widths cannot overflow the text: they are cut.
    EXPECT_LE(CallText("string_format", {Real(1), Real(2e9), Real(2e9)}).size(), 3000u);
    // Placeholders that name no argument and code points beyond the Unicode range are accepted
    // without an error.
    EXPECT_TRUE(Errors().empty());
    ExpectErrors({
        {"string_ext", {Real(1), Array({})}, "string_ext :: argument 0 is not a string"},
        {"string_ext", {S("{0}"), Real(1)}, "string_ext :: argument 1 is not an array"},
    });
}

TEST_F(StringBuiltins, MeasuringIndexingAndSearching) {
    // Positions are in characters, so "b" in "a\xE2\x82\xAC" "b" is at 3 although it is the fifth
    // byte. string_byte_at clamps its index to the text, while string_ord_at gives 0 one past the
    // end and -1 beyond that. For string_last_pos_ext the match must start at or before the given
    // position: in "abcb" from 3 the answer is 2. string_count moves on by one character after a
    // match, so "aa" occurs twice in "aaa", and an empty needle counts the characters.
    const NumberCase cases[] = {
        {"ord", {S("\xE2\x82\xAC")}, 0x20AC},
        {"ord", {S("")}, 0},
        {"string_length", {S("a\xE2\x82\xAC\xF0\x9F\x98\x80")}, 3},
        {"string_byte_length", {S("a\xE2\x82\xAC\xF0\x9F\x98\x80")}, 8},
        {"string_byte_at", {S("abc"), Real(0)}, 'a'},
        {"string_byte_at", {S("abc"), Real(10)}, 'c'},
        {"string_byte_at", {S(""), Real(1)}, 0},
        {"string_ord_at", {S("abc"), Real(4)}, 0},
        {"string_ord_at", {S("abc"), Real(5)}, -1},
        {"string_ord_at", {S("a\xE2\x82\xAC"), Real(2)}, 0x20AC},
        {"string_pos", {S(""), S("abc")}, 1},
        {"string_pos", {S("c"), S("abc")}, 3},
        {"string_pos", {S("abcd"), S("abc")}, 0},
        {"string_pos", {S("\xE2\x82\xAC"), S("a\xE2\x82\xAC\xE2\x82\xAC")}, 2},
        {"string_pos", {S("b"), S("a\xE2\x82\xAC" "b")}, 3},
        {"string_pos_ext", {S("b"), S("abab"), Real(3)}, 4},
        {"string_pos_ext", {S("b"), S("abab"), Real(0)}, 2},
        {"string_pos_ext", {S("b"), S("abab"), Real(-1)}, 0},
        {"string_last_pos", {S("b"), S("abab")}, 4},
        {"string_last_pos", {S("b"), S("")}, 0},
        {"string_last_pos", {S("\xE2\x82\xAC"), S("\xE2\x82\xAC" "x")}, 1},
        {"string_last_pos_ext", {S("c"), S("abc"), Real(10)}, 3},
        {"string_last_pos_ext", {S("b"), S("abcb"), Real(3)}, 2},
        {"string_last_pos_ext", {S("a"), S("abc"), Real(1)}, 1},
        {"string_last_pos_ext", {S("a"), S("abc"), Real(0)}, 0},
        {"string_last_pos_ext", {S("b"), S("abc"), Real(1)}, 0},
        {"string_last_pos_ext", {S("a"), S("abc"), Real(-2)}, 0},
        // Malformed text: positions count characters as the forward steps do, never below 1.
        {"string_last_pos_ext", {S("{"), S("{0}\x92\xff\xf3\x7f\x0f\xff\xff"), Real(109)}, 1},
        {"string_last_pos", {S("\xff"), S("\x92\xff\xff")}, 2},
        {"string_count", {S("aa"), S("aaa")}, 2},
        {"string_count", {S(""), S("a\xE2\x82\xAC" "c")}, 3},
        {"string_count", {S("x"), S("")}, 0},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(CallReal(c.name, c.args), c.expected) << c.name;
    // Position 0 reads the first character, just as 1 does, and a position past the end gives an
    // empty text.
    const TextCase texts[] = {
        {"string_char_at", {S("abc"), Real(0)}, "a"},
        {"string_char_at", {S("abc"), Real(1)}, "a"},
        {"string_char_at", {S("abc"), Real(4)}, ""},
        {"string_char_at", {S("a\xE2\x82\xAC" "b"), Real(2)}, "\xE2\x82\xAC"},
        {"string_char_at", {S("a\xE2\x82"), Real(2)}, "\xE2\x82"},  // cut short: stops at the end
        {"string_set_byte_at", {S("abc"), Real(2), Real(66)}, "aBc"},
        {"string_set_byte_at", {S("abc"), Real(2), Real(256)}, "a"},  // a 0 byte ends the text
    };
    for (const TextCase& c : texts) EXPECT_EQ(CallText(c.name, c.args), c.expected) << c.name;
    // The kind is checked once here, because the loop below looks only at the numeric value.
    RValue starts = Call("string_starts_with", {S("abc"), S("ab")});
    EXPECT_EQ(RValue_Kind(starts), VALUE_BOOL);
    struct BoolCase {
        const char* name;
        const char* text;
        const char* other;
        bool expected;
    };
    const BoolCase bools[] = {
        {"string_starts_with", "abc", "ab", true},  {"string_starts_with", "ab", "abc", false},
        {"string_starts_with", "abc", "", true},    {"string_ends_with", "abc", "bc", true},
        {"string_ends_with", "abc", "ab", false},   {"string_ends_with", "", "", true},
    };
    for (const BoolCase& c : bools) EXPECT_EQ(Call(c.name, {S(c.text), S(c.other)}).real != 0, c.expected) << c.name;
    EXPECT_TRUE(Errors().empty());
    // Writing is stricter than reading: index 0 and index 4 of "abc" are errors here, where
    // string_byte_at would clamp them.
    ExpectErrors({
        {"string_set_byte_at", {S("abc"), Real(0), Real(1)}, "string_set_byte_at : index beyond end of string"},
        {"string_set_byte_at", {S("abc"), Real(4), Real(1)}, "string_set_byte_at : index beyond end of string"},
    });
}

TEST_F(StringBuiltins, SlicingCaseAndClasses) {
    // string_copy treats position 0 as 1, but string_delete leaves the text unchanged for it.
    // string_replace_all goes on after the text it put in, so "aaa" with "a" turned into "aa"
    // gives six letters and not an endless loop, and an empty search text changes nothing. Case
    // changes reach two-byte letters but leave the four-byte one alone. Literals are split before
    // letters such as "c" because a hex escape would otherwise swallow them as further digits.
    const TextCase cases[] = {
        {"string_copy", {S("abc"), Real(0), Real(2)}, "ab"},
        {"string_copy", {S("a\xE2\x82\xAC" "c"), Real(2), Real(5)}, "\xE2\x82\xAC" "c"},
        {"string_copy", {S("abc"), Real(5), Real(1)}, ""},
        {"string_copy", {S("abc"), Real(2), Real(-1)}, ""},
        {"string_delete", {S("abc"), Real(0), Real(1)}, "abc"},
        {"string_delete", {S("abc"), Real(2), Real(1)}, "ac"},
        {"string_delete", {S("abc"), Real(2), Real(10)}, "a"},
        {"string_delete", {S("abc"), Real(9), Real(1)}, "abc"},
        {"string_insert", {S("X"), S("abc"), Real(2)}, "aXbc"},
        {"string_insert", {S("X"), S("abc"), Real(9)}, "abcX"},
        {"string_insert", {S("X"), S("abc"), Real(-3)}, "Xabc"},
        {"string_replace", {S("aaa"), S("aa"), S("b")}, "ba"},
        {"string_replace", {S("a.b.c"), S("."), S("-")}, "a-b.c"},
        {"string_replace_all", {S("aaa"), S("a"), S("aa")}, "aaaaaa"},
        {"string_replace_all", {S("abc"), S(""), S("x")}, "abc"},
        {"string_replace_all", {S("\xE2\x82\xAC-\xE2\x82\xAC"), S("\xE2\x82\xAC"), S("e")}, "e-e"},
        {"string_repeat", {S("ab"), Real(3)}, "ababab"},
        {"string_repeat", {S("ab"), Real(0)}, ""},
        {"string_lower", {S("\xC3\x80" "BC\xF0\x90\x90\x80")}, "\xC3\xA0" "bc\xF0\x90\x90\x80"},
        {"string_upper", {S("abc\xE2\x82\xAC\xC3\xA9")}, "ABC\xE2\x82\xAC\xC3\x89"},
        {"string_letters", {S("a1\xE2\x82\xAC" "b2")}, "ab"},
        {"string_digits", {S("a1\xE2\x82\xAC" "b2")}, "12"},
        {"string_lettersdigits", {S("a1\xE2\x82\xAC" "b2!")}, "a1b2"},
        {"string_hash_to_newline", {S("a#b\\#c")}, "a\r\nb#c"},
        {"string_hash_to_newline", {S("a\\b")}, "a\\b"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(CallText(c.name, c.args), c.expected) << c.name;
    EXPECT_TRUE(Errors().empty());
    // Two bytes times 2e9 is 4e9, above the limit of 2147483647, so the call reports an error
    // instead of building the text.
    Call("string_repeat", {S("ab"), Real(2e9)});
    EXPECT_EQ(Errors(), std::vector<std::string>{"string_repeat :: the result would be longer than 2147483647 bytes"});
}

TEST_F(StringBuiltins, Trimming) {
    // The default set goes beyond ASCII: the no-break space \xC2\xA0 and the ideographic space
    // \xE3\x80\x80 are cut too. Given strings are removed repeatedly and tried in list order:
    // "xxabcx" first loses "x", and "xxabc" then ends in neither "x" nor "cx". Trying "cx" first
    // would have left "xxab". An empty string in the list is passed over.
    const TextCase cases[] = {
        {"string_trim", {S(" \t a b \xC2\xA0\xE3\x80\x80")}, "a b"},
        {"string_trim_start", {S("  a ")}, "a "},
        {"string_trim_end", {S("  a ")}, "  a"},
        {"string_trim", {S(" \n ")}, ""},
        {"string_trim_start", {S("xxabcx"), Array({S("x")})}, "abcx"},
        {"string_trim_end", {S("xxabcx"), Array({S("x"), S("cx")})}, "xxabc"},
        {"string_trim", {S("xxabcx"), Array({S("x")})}, "abc"},
        {"string_trim", {S("xaxb"), Array({S(""), S("x")})}, "axb"},
        {"string_trim", {S("abab"), Array({S("ab")})}, ""},
    };
    for (const TextCase& c : cases) EXPECT_EQ(CallText(c.name, c.args), c.expected) << c.name;
    // Texts are compared byte for byte, so spacing around the colons matters. The argument count
    // is checked at both ends, with none and with three, and a list must hold strings only: a
    // number in it isn't converted.
    ExpectErrors({
        {"string_trim", {S("a"), Array({Real(1)})}, "string_trim :: argument1 should be an array of strings"},
        {"string_trim_start", {S("a"), Array({Real(1)})}, "string_trim_start :: argument1 should be an array of strings"},
        {"string_trim_end", {S("a"), Array({Real(1)})}, "string_trim_end :: argument1 should be an array of strings"},
        {"string_trim", {}, "string_trim :: function expects either 1 or 2 arguments"},
        {"string_trim_start", {S("a"), S("b"), S("c")}, "string_trim_start:: function expects either 1 or 2 arguments"},
        {"string_trim_end", {}, "string_trim_end :: function expects either 1 or 2 arguments"},
        {"string_trim", {S("a"), Real(5)}, "string_trim :: argument 1 is not an array"},
    });
}

TEST_F(StringBuiltins, SplittingAndJoining) {
    using V = std::vector<std::string>;
    // Empty pieces are kept by default, between two delimiters as well as at the ends of the text;
    // a third argument of 1 drops them.
    EXPECT_EQ(Strings("string_split", {S("a,,b"), S(",")}), (V{"a", "", "b"}));
    EXPECT_EQ(Strings("string_split", {S("a,,b"), S(","), Real(1)}), (V{"a", "b"}));
    // The fourth argument limits the number of splits, not of pieces: one split gives two pieces,
    // and the rest, ",b", keeps its delimiter.
    EXPECT_EQ(Strings("string_split", {S("a,,b"), S(","), Real(0), Real(1)}), (V{"a", ",b"}));
    EXPECT_EQ(Strings("string_split", {S(",a,"), S(",")}), (V{"", "a", ""}));
    EXPECT_EQ(Strings("string_split", {S("\xE2\x82\xAC::\xE2\x82\xAC"), S("::")}), (V{"\xE2\x82\xAC", "\xE2\x82\xAC"}));
    // An empty delimiter never matches, so the text comes back as the one element.
    EXPECT_EQ(Strings("string_split", {S("abc"), S("")}), (V{"abc"}));
    // The one element is the first argument as it was passed: a number stays a number.
    RValue single = Keep(Call("string_split", {Real(5), S(","), Real(0), Real(0)}));
    ASSERT_EQ(RValue_Kind(single), VALUE_ARRAY);
    EXPECT_EQ(RValue_Kind(*single.array->ElementAt(0)), VALUE_REAL);
    // The earliest match in the text decides, not the order of the list: "-" is cut first although
    // "+" is listed first.
    EXPECT_EQ(Strings("string_split_ext", {S("a-b+c"), Array({S("+"), S("-")})}), (V{"a", "b", "c"}));
    EXPECT_EQ(Strings("string_split_ext", {S("a-b+c"), Array({S("+"), S("-")}), Real(0), Real(1)}), (V{"a", "b+c"}));
    EXPECT_EQ(Strings("string_split_ext", {S("ab"), Array({S(""), S("abc")})}), (V{"ab"}));
    EXPECT_EQ(Strings("string_split_ext", {S("a--b"), Array({S("-")}), Real(1)}), (V{"a", "b"}));

    RValue numbers = Array({Real(1), Real(2), Real(3)});
    // An offset below 0 counts from the end and a length below 0 walks backwards: offset -1 with
    // length -2 over 1, 2, 3 gives "3,2". Offsets and lengths that reach too far are cut: -99
    // starts at the first element, and length 99 from offset 1 gives "2,3". string_concat_ext
    // takes the same range without a separator, so offset 1 gives "23".
    const TextCase cases[] = {
        {"string_join", {S(","), Real(1), S("b"), Real(3)}, "1,b,3"},
        {"string_join", {S(",")}, ""},
        {"string_join_ext", {S(","), numbers}, "1,2,3"},
        {"string_join_ext", {S(","), numbers, Real(-1), Real(-2)}, "3,2"},
        {"string_join_ext", {S(","), numbers, Real(1), Real(99)}, "2,3"},
        {"string_join_ext", {S(","), numbers, Real(-99), Real(1)}, "1"},
        {"string_join_ext", {S(","), Array({}), Real(0), Real(5)}, ""},
        {"string_concat", {S("a"), Real(1), S("b")}, "a1b"},
        {"string_concat_ext", {numbers, Real(1)}, "23"},
        {"string_concat_ext", {numbers, Real(0), Real(-1)}, "1"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(CallText(c.name, c.args), c.expected) << c.name;
    // string_join_ext and string_concat_ext report under the shared name string_build_ext, and the
    // argument number follows the caller: the array is argument 1 for the join but 0 for the
    // concatenation.
    ExpectErrors({
        {"string_split_ext", {S("a"), S(",")}, "string_split_ext :: argument 1 is not an array"},
        {"string_join_ext", {S(","), Real(5)}, "string_build_ext :: argument 1 is not an array"},
        {"string_concat", {}, "string_contact :: needs at least 1 argument to operate on"},
        {"string_concat_ext", {Real(5)}, "string_build_ext :: argument 0 is not an array"},
    });
}

// Global because the native callback's fixed signature offers no place to pass a container; each
// case has to clear it first.
std::vector<std::pair<std::string, double>> g_visits;

// Records only calls with exactly two arguments, the character and its position. A call with
// another count leaves a visit out, and the comparison with the expected list fails.
void Visit(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc == 2) g_visits.emplace_back(RValue_TextOrEmpty(args[0]), args[1].real);
}

TEST_F(StringBuiltins, ForeachCallsPerCharacterOverTheRange) {
    RValue visit;
    RValue_FromObject(visit, JS_NewNativeFunction(&Visit, 2, false));
    // The graph keeps the function object for the whole test, as each case passes it again.
    m_graph.Add(visit);
    using Visits = std::vector<std::pair<std::string, double>>;
    struct Case {
        const char* text;
        std::vector<double> range;
        Visits expected;
    };
    // The optional numbers are a start position and a length. Start -1 is the last character and
    // length -2 walks backwards, so "abc" visits "c" at 3 and "b" at 2. Start 0 acts as 1, start 9
    // is cut to the last character, and length 0 or an empty text makes no call at all.
    const Case cases[] = {
        {"a\xE2\x82\xAC" "c", {}, {{"a", 1}, {"\xE2\x82\xAC", 2}, {"c", 3}}},
        {"abc", {-1, -2}, {{"c", 3}, {"b", 2}}},
        {"abc", {2, 1}, {{"b", 2}}},
        {"abc", {0, 2}, {{"a", 1}, {"b", 2}}},
        {"abc", {9}, {{"c", 3}}},
        {"abc", {1, 0}, {}},
        {"", {}, {}},
        {"", {1, 5}, {}},
    };
    for (const Case& c : cases) {
        g_visits.clear();
        // The text comes first and the function second; the range values follow only where the
        // case has them, so calls with two, three and four arguments are covered.
        std::vector<RValue> args = {S(c.text), visit};
        for (double r : c.range) args.push_back(Real(r));
        RValue r = Call("string_foreach", args);
        EXPECT_EQ(RValue_Kind(r), VALUE_UNDEFINED);
        EXPECT_EQ(g_visits, c.expected) << c.text << " " << c.range.size();
    }
    Call("string_foreach", {S("abc"), S("nope")});
    // The list must hold this one text, which also shows that the calls in the table recorded no
    // errors.
    EXPECT_EQ(Errors(), std::vector<std::string>{"string_foreach :: argument 1 is neither a method or a function"});
}

}  // namespace

// Long texts of multi-byte characters (the search, the step and the replacement work in blocks of
// bytes): positions still count characters, and replacing and splitting keep every character whole,
// also where a match's bytes lie inside a character.
TEST_F(StringBuiltins, LongMultiByteTextsSearchReplaceAndSplitByCharacter) {
    std::string text;
    std::vector<std::string> pieces;
    int32_t characters = 0;
    for (int i = 0; i < 400; ++i) {
        // Each piece is three characters but takes 6, 6 or 3 bytes, so byte and character
        // positions drift apart along the text.
        const std::string piece = i % 3 == 0 ? "\xC3\xA9t\xE2\x82\xAC" : i % 3 == 1 ? "ab\xF0\x9F\x98\x80" : "xyz";
        characters += 3;
        text += piece;
        text += ',';
        // Counts the comma. After 400 rounds that makes 1600 characters in 2401 bytes, so the
        // needle below is at position 1601; a count of bytes would give 2402.
        ++characters;
        pieces.push_back(piece);
    }
    text += "\xE2\x82\xACnd";  // the needle at the end
    // The last piece has no comma after it, so splitting must yield it without an empty piece
    // behind.
    pieces.push_back("\xE2\x82\xACnd");
    EXPECT_EQ(CallReal("string_pos", {S("\xE2\x82\xACnd"), S(text.c_str())}), characters + 1);
    // The euro sign is the third character of the first piece but starts at its fourth byte, so 3
    // is right only when characters are counted.
    EXPECT_EQ(CallReal("string_pos", {S("\xE2\x82\xAC,ab"), S(text.c_str())}), 3);
    // "\x82\xAC," lies inside the euro sign before each comma: never a match at a character start.
    EXPECT_EQ(CallReal("string_pos", {S("\x82\xAC,"), S(text.c_str())}), 0);
    std::string replaced;
    // Builds the expected text from the pieces, without searching, so it doesn't depend on the
    // code under test.
    for (size_t i = 0; i < pieces.size(); ++i) replaced += (i == 0 ? "" : "; ") + pieces[i];
    const auto replace = [&](const char* find, const char* with) {
        RValue r = Call("string_replace_all", {S(text.c_str()), S(find), S(with)});
        std::string out = RValue_ToText(r);
        // The text is copied into out first, so the result can be released here instead of being
        // kept until the end of the test.
        RValue_Release(r);
        return out;
    };
    EXPECT_EQ(replace(",", "; "), replaced);
    // These bytes occur in the text, but only starting inside a euro sign, so nothing may be
    // replaced; a plain byte search would cut the character apart.
    EXPECT_EQ(replace("\x82\xAC,", "!"), text);
    EXPECT_EQ(Strings("string_split", {S(text.c_str()), S(",")}), pieces);
}
