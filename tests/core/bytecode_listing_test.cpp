/*
 * Feeds hand-assembled bytecode to the listing code and compares the printed text column by
 * column. Instructions are packed into words, appended to a growing byte buffer, listed into an
 * in-memory console and split back into lines for comparison. The later tests check the name, size
 * and suffix lookups directly, and then the listing made before a run. That last one depends on a
 * process-wide flag and a record of what was listed, so its test resets both before and after.
 */
#include "core/vm/bytecode_listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "core/base/little_endian.h"

namespace {

struct Code {
    std::vector<uint8_t> bytes;
    // The pointer is taken after the resize, because growing the vector may move its storage.
    Code& Word(uint32_t word) {
        bytes.resize(bytes.size() + 4);
        PutLittleEndian(bytes.data() + bytes.size() - 4, word);
        return *this;
    }
    // T alone decides the operand's width, so callers spell it out: Operand<uint32_t>(1) appends
    // four bytes, Operand<double>(2.5) eight.
    template <typename T>
    Code& Operand(T value) {
        bytes.resize(bytes.size() + sizeof(T));
        PutLittleEndian(bytes.data() + bytes.size() - sizeof(T), value);
        return *this;
    }
};

// Opcode in bits 24-31, type2 in 20-23, type1 in 16-19. Word(0x84, 15, 0, 0xFFFF) gives
// 0x840FFFFF, stored and listed as ff ff 0f 84. A type above 15 would spill into the neighbouring
// field.
uint32_t Word(uint8_t opcode, int type1, int type2, uint16_t low) {
    return uint32_t(opcode) << 24 | uint32_t(type2) << 20 | uint32_t(type1) << 16 | low;
}

// The listing's lines without their "[address] " prefix, which varies from run to run.
std::vector<std::string> List(const Code& code) {
    TErrStreamConsole console;
    VM_ListCode("test", code.bytes.data(), int32_t(code.bytes.size()), console);
    std::vector<std::string> lines;
    std::string text = console.Text() != nullptr ? console.Text() : "";
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        // The prefix is taken as exactly 11 characters. Every line must end in a newline, since
        // end + 1 is where the next one starts.
        lines.push_back(text.substr(start + 11, end - start - 11));
        start = end + 1;
    }
    return lines;
}

TEST(BytecodeListing, PushImmediateListsFourBytesAndItsNumber) {
    const auto lines = List(Code().Word(Word(0x84, 15, 0, 0xFFFF)));
    ASSERT_EQ(lines.size(), 1u);
    // Bytes from column 11 (8 columns), padded to 36; mnemonic and suffix padded to 46.
    EXPECT_EQ(lines[0], "00000000 : ffff0f84                 push.i.e  -1");
}

TEST(BytecodeListing, BranchBackPrintsThePreviousWordsOffset) {
    // The low bits 0x7FFFFF are -1 as a signed 23-bit count of words, so the branch at offset 4
    // goes to 4 - 4 = 0.
    const auto lines = List(Code().Word(Word(0x9E, 2, 0, 0)).Word(0xB6000000u | 0x7FFFFF));
    ASSERT_EQ(lines.size(), 2u);
    // popz (bit 7 set, bit 5 clear) takes the suffix of type 1 alone.
    EXPECT_EQ(lines[0], "00000000 : 0000029e                 popz.i    ");
    EXPECT_EQ(lines[1], "00000004 : ffff7fb6                 b         0x00000000");
}

// Operands follow the instruction word, except for type 15, whose value sits in the low half:
// 0xFFFE lists as -2. A boolean operand of 2 lists as false, so it is not a plain non-zero test.
TEST(BytecodeListing, OperandsByType) {
    struct Case {
        Code code;
        const char* operand;
    } cases[] = {
        {Code().Word(Word(0xC0, 4, 0, 0)).Operand<uint32_t>(1), "true"},
        {Code().Word(Word(0xC0, 4, 0, 0)).Operand<uint32_t>(2), "false"},
        {Code().Word(Word(0xC0, 0, 0, 0)).Operand<double>(2.5), "2.500000"},
        {Code().Word(Word(0xC0, 1, 0, 0)).Operand<float>(-0.5f), "-0.500000"},
        {Code().Word(Word(0xC0, 2, 0, 0)).Operand<int32_t>(-7), "-7"},
        {Code().Word(Word(0xC0, 3, 0, 0)).Operand<int64_t>(1ll << 40), "1099511627776"},
        {Code().Word(Word(0xC0, 5, 0, 0xFFFF)).Operand<uint32_t>(5), "$unknown$"},
        {Code().Word(Word(0xC0, 15, 0, 0xFFFE)), "-2"},
    };
    for (const Case& c : cases) {
        const auto lines = List(c.code);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(46), c.operand) << lines[0];
    }
}

TEST(BytecodeListing, StringFromTheEvaluationTableTakesFourBytes) {
    // A .ds operand is 4 bytes: the pop after it is listed from offset 8.
    const auto lines = List(Code().Word(Word(0xC0, 7, 0, 0)).Operand<int32_t>(0).Word(Word(0x9E, 2, 0, 0)));
    ASSERT_EQ(lines.size(), 2u);
    // The suffix counts two columns, so ".ds" pushes the operand one further; no evaluation runs, so
    // its string is unknown.
    EXPECT_EQ(lines[0], "00000000 : 000007c000000000         push.ds    \"<?>\"");
    EXPECT_EQ(lines[1].substr(0, 10), "00000008 :");
}

TEST(BytecodeListing, OperandRunningPastTheEndEndsTheListing) {
    Code code;
    code.Word(Word(0xC0, 0, 0, 0)).Operand<uint32_t>(0);  // a double operand cut to 4 bytes
    const auto lines = List(code);
    ASSERT_EQ(lines.size(), 1u);
    // The bytes that remain are still shown, but no value is, because a double needs eight and
    // only four are left.
    EXPECT_EQ(lines[0], "00000000 : 000000c000000000         push.d    ");
}

TEST(BytecodeListing, NamesAndSizes) {
    EXPECT_STREQ(VM_OpcodeName(0x99, 0), "call");
    EXPECT_STREQ(VM_OpcodeName(0xD9, 0), "call");
    EXPECT_STREQ(VM_OpcodeName(0xFF, 0xFFFFFFFF), "chkindex");
    // For opcode 0xFF the low half selects the name as a signed number: 0xFFF7 is -9, while the
    // neighbouring -10 and 0 both give break.
    EXPECT_STREQ(VM_OpcodeName(0xFF, 0xFF00FFF7), "restorearef");
    EXPECT_STREQ(VM_OpcodeName(0xFF, 0xFF00FFF6), "break");
    EXPECT_STREQ(VM_OpcodeName(0xFF, 0xFF000000), "break");
    EXPECT_STREQ(VM_OpcodeName(0x01, 0), "unknown");
    const int32_t sizes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int32_t t = 0; t < 16; ++t) EXPECT_EQ(VM_OperandSize(t), sizes[t]) << t;
    EXPECT_STREQ(VM_TypeSuffix(7), ".ds");
    EXPECT_STREQ(VM_TypeSuffix(15), ".e");
    EXPECT_STREQ(VM_TypeSuffix(10), "");
}

TEST(BytecodeListing, ListedOnceBeforeTheFirstRunOnlyWithTheFlag) {
    const Code code = Code().Word(Word(0x9D, 0, 0, 0));
    // Only the address serves as the key that marks this code as listed.
    int key = 0;
    VM_ResetListed();
    VM_ListingFlag() = false;
    testing::internal::CaptureStdout();
    // With the flag off the call must not mark the key as listed, or the next call would print
    // nothing.
    VM_ListBeforeRun(&key, "a", code.bytes.data(), int32_t(code.bytes.size()));
    VM_ListingFlag() = true;
    VM_ListBeforeRun(&key, "a", code.bytes.data(), int32_t(code.bytes.size()));
    VM_ListBeforeRun(&key, "a", code.bytes.data(), int32_t(code.bytes.size()));
    const std::string out = testing::internal::GetCapturedStdout();
    VM_ListingFlag() = false;
    VM_ResetListed();
    size_t count = 0;
    for (size_t at = out.find("exit"); at != std::string::npos; at = out.find("exit", at + 1)) ++count;
    EXPECT_EQ(count, 1u) << out;
}

}  // namespace
