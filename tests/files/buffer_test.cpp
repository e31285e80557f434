// The buffer object: alignment, the cursor on each type, typed values, seek, peek, poke, resize,
// fill, half precision, the fast buffer and the value byte form.
#include "files/buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/base/memory_manager.h"
#include "core/runtime/script_string.h"

namespace {

// Tests the buffer objects directly, without the index table. Numbers go in as script values and
// come back through ReadValue as a status, a kind and a number, while Bytes compares the whole
// memory, so stray writes show as well. What the operations share is the buffer's cursor, size,
// used size and, for wrapping buffers, the alignment phase, and many checks depend on the position
// the previous call left. A status of 0 means success and negative ones tell the failures apart.
// Each test builds its own buffers, so the tests do not depend on one another.
RValue Real(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}

// Copies up to the size, not the used size, so that bytes nobody has written take part in the
// comparison.
std::vector<uint8_t> Bytes(const IBuffer& buffer) {
    return std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Size());
}

// A read's value as a number, with its kind.
struct ReadResult {
    int32_t status;
    uint32_t kind;
    // Holds a 64-bit integer exactly only up to 2^53, about 9.0e15; the largest one read here is
    // 1e15.
    double number;
};
ReadResult ReadValue(IBuffer& buffer, int32_t code) {
    RValue out;
    RValue_InitUndefined(out);
    const int32_t status = buffer.Read(code, out);
    const uint32_t kind = RValue_Kind(out);
    // Picks the member that matches the kind, since an integer result is not stored as a real. For
    // a string the number means nothing.
    const double number = kind == VALUE_INT32 ? out.i32 : kind == VALUE_INT64 ? double(out.i64) : out.real;
    // A string result is let go here, which is why the returned struct carries only plain numbers.
    RValue_ReleaseIfCounted(out);
    return {status, kind, number};
}

TEST(Buffer, AlignmentRoundsUpToAPowerOfTwoUpTo1024) {
    for (auto [asked, expected] : std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {3, 4}, {600, 1024}, {1024, 1024}, {5000, 1024}}) {
        Buffer_Standard buffer(8, buffer_fixed, asked);
        EXPECT_EQ(buffer.Alignment(), expected) << asked;
        // The memory itself starts on the alignment, so a position that is a multiple of it is an
        // aligned address too.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.Data()) % uintptr_t(expected), 0u) << asked;
    }
}

TEST(Buffer, TypedWritesAlignTheCursorAndRespectTheEnd) {
    Buffer_Standard aligned(16, buffer_fixed, 4);
    // The cursor at 1 is rounded up to 4 before the write. The value fills bytes 4 to 7, low byte
    // first, and the cursor ends at 8; the bytes skipped stay 0.
    aligned.Seek(0, 1);
    EXPECT_EQ(aligned.Write(buffer_s32, Real(-2)), 0);
    EXPECT_EQ(aligned.Tell(), 8);
    EXPECT_EQ(Bytes(aligned), (std::vector<uint8_t>{0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(aligned.UsedSize(), 8);

    // A fixed buffer refuses what does not fit, writing nothing; the aligned position stays.
    for (auto [alignment, position] : std::vector<std::pair<int, int>>{{1, 2}, {4, 4}}) {
        Buffer_Standard fixed(4, buffer_fixed, alignment);
        fixed.Seek(0, 2);
        // With alignment 1 the value would end at 2 + 4 = 6, past the size of 4. With alignment 4
        // the cursor first moves to 4 and stays there although the write fails, so a failed write
        // can still change the position.
        EXPECT_EQ(fixed.Write(buffer_u32, Real(0xFFFFFFFF)), -2);
        EXPECT_EQ(fixed.Tell(), position);
        EXPECT_EQ(Bytes(fixed), (std::vector<uint8_t>{0, 0, 0, 0}));
        EXPECT_EQ(fixed.UsedSize(), 0);
    }
    Buffer_Standard bad(4, buffer_fixed, 1);
    // An unknown type code gives -1, apart from the -2 for a value that does not fit.
    EXPECT_EQ(bad.Write(14, Real(1)), -1);
}

TEST(Buffer, GrowBuffersDoubleToFit) {
    struct Case {
        int32_t size, position, code, expected;
    };
    // The size doubles until the value's end fits: 8 + 4 = 12 needs 16, 20 + 1 = 21 takes 8
    // through 16 to 32, and from an empty buffer 9 + 2 = 11 also gives 16.
    for (const Case& c : {Case{8, 8, buffer_u32, 16}, Case{0, 0, buffer_u32, 4}, Case{8, 20, buffer_u8, 32},
                          Case{0, 9, buffer_u16, 16}}) {
        Buffer_Standard grow(c.size, buffer_grow, 1);
        grow.Seek(0, c.position);
        EXPECT_EQ(grow.Write(c.code, Real(7)), 0);
        EXPECT_EQ(grow.Size(), c.expected) << c.size << " at " << c.position;
        EXPECT_EQ(grow.Data()[c.position], 7);
    }
    // A size or position past 2^31 - 1 fails instead of wrapping the arithmetic.
    Buffer_Standard grow(8, buffer_grow, 1);
    // The end would be 2147483645 + 4, two more than the largest 32-bit integer. A wrapped,
    // negative sum would look as if it fitted.
    grow.Seek(0, INT32_MAX - 2);
    EXPECT_EQ(grow.Write(buffer_u32, Real(1)), -2);
    EXPECT_EQ(grow.WriteRaw(1, "abcd", 4), -2);
    EXPECT_EQ(grow.Size(), 8);
}

TEST(Buffer, WrapBuffersWrapTheCursorAndKeepTheAlignmentPhase) {
    Buffer_Standard wrap(10, buffer_wrap, 1);
    // Two bytes go to positions 8 and 9 and the other two to 0 and 1, so the cursor ends at 8 + 4
    // - 10 = 2.
    wrap.Seek(0, 8);
    EXPECT_EQ(wrap.Write(buffer_u32, Real(0x04030201)), 0);
    EXPECT_EQ(wrap.Tell(), 2);
    EXPECT_EQ(Bytes(wrap), (std::vector<uint8_t>{3, 4, 0, 0, 0, 0, 0, 0, 1, 2}));

    // Six bytes, alignment 4: the second value wraps to position 2 with phase 2, so the third lands
    // at stream offset 8, which is position 2.
    Buffer_Standard phased(6, buffer_wrap, 4);
    // The first value fills bytes 0 to 3, the second 4, 5, 0 and 1, the third 2 to 5. Only the
    // last two bytes of the second value survive, at positions 0 and 1.
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(phased.Write(buffer_u32, Real(i * 0x11111111)), 0);
    EXPECT_EQ(phased.WrapPhase(), 0);  // the third value ends the second turn: (2 + 6) mod 4
    EXPECT_EQ(phased.Tell(), 0);
    EXPECT_EQ(Bytes(phased), (std::vector<uint8_t>{0x22, 0x22, 0x33, 0x33, 0x33, 0x33}));

    Buffer_Standard step(6, buffer_wrap, 4);
    step.Write(buffer_u32, Real(1));
    step.Write(buffer_u32, Real(2));
    EXPECT_EQ(step.Tell(), 2);
    // The phase is the stream offset at which the present turn began, modulo the alignment: 6 mod
    // 4 = 2. Without it the next write would align position 2 to 4, although stream offset 8 is
    // already aligned.
    EXPECT_EQ(step.WrapPhase(), 2);
}

TEST(Buffer, ReadsGiveTheKindsOfTheirCodes) {
    Buffer_Standard buffer(32, buffer_grow, 1);
    buffer.Write(buffer_u32, Real(4000000000.0));
    buffer.Write(buffer_bool, Real(1));
    // 300 is 256 + 44, so 44 is read back below.
    buffer.Write(buffer_u8, Real(300));  // low 8 bits
    buffer.Write(buffer_s8, Real(-5));
    buffer.Write(buffer_f16, Real(0.5));
    buffer.Write(buffer_u64, Real(1e15));
    buffer.Seek(0, 0);
    struct Expect {
        int32_t code;
        uint32_t kind;
        double number;
    };
    // The codes repeat the order of the writes, since each read starts where the last one ended.
    // An unsigned 32-bit value comes back as a 64-bit integer because 4000000000 does not fit a
    // signed 32-bit one.
    for (const Expect& e : {Expect{buffer_u32, VALUE_INT64, 4000000000.0}, Expect{buffer_bool, VALUE_INT32, 1},
                            Expect{buffer_u8, VALUE_INT32, 44}, Expect{buffer_s8, VALUE_INT32, -5},
                            Expect{buffer_f16, VALUE_REAL, 0.5}, Expect{buffer_u64, VALUE_INT64, 1e15}}) {
        const ReadResult r = ReadValue(buffer, e.code);
        EXPECT_EQ(r.status, 0) << e.code;
        EXPECT_EQ(r.kind, e.kind) << e.code;
        EXPECT_EQ(r.number, e.number) << e.code;
    }
    // Base 2 counts back from the end, so the cursor goes to 30 and four bytes would end at 34,
    // past the size of 32. The failed read still sets its output, to -3.
    buffer.Seek(2, 2);
    const ReadResult past = ReadValue(buffer, buffer_u32);
    EXPECT_EQ(past.status, -1);
    EXPECT_EQ(past.number, -3.0);
}

TEST(Buffer, StringsReadUpToTheirTerminatorOrTheEnd) {
    Buffer_Standard buffer(4, buffer_fixed, 1);
    buffer.Poke(2, buffer_u8, Real('o'));
    buffer.Poke(3, buffer_u8, Real('k'));
    buffer.Seek(0, 2);
    RValue out;
    RValue_InitUndefined(out);
    EXPECT_EQ(buffer.Read(buffer_string, out), 0);
    EXPECT_STREQ(RValue_TextOrEmpty(out), "ok");
    // The cursor moves past the two characters and one terminator, 2 + 2 + 1 = 5, even though the
    // buffer ended before a terminator. It now stands beyond the size, so the next read fails.
    EXPECT_EQ(buffer.Tell(), 5);
    EXPECT_EQ(ReadValue(buffer, buffer_string).number, -3.0);
    RValue_ReleaseIfCounted(out);

    Buffer_Standard text(0, buffer_grow, 1);
    EXPECT_EQ(text.WriteString("abc"), 0);
    RValue raw;
    RValue_FromText(raw, "de");
    EXPECT_EQ(text.Write(buffer_text, raw), 0);  // no terminator
    RValue_Release(raw);
    // "abc" with its terminator takes four bytes and "de" without one takes two.
    EXPECT_EQ(text.UsedSize(), 6);
    text.Seek(0, 0);
    // The caller owns the returned copy and has to free it with the memory manager.
    char* first = text.ReadString();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "abc");
    MemoryManager_Deallocate(first);
}

TEST(Buffer, SeekFromEachBase) {
    Buffer_Standard buffer(10, buffer_fixed, 1);
    // From the end the offset is subtracted: 10 - 3 = 7, while 10 - 20 is held at 0 and 10 + 5 at
    // the size.
    for (auto [offset, expected] : std::vector<std::pair<int, int>>{{3, 7}, {20, 0}, {-5, 10}}) {
        EXPECT_EQ(buffer.Seek(2, offset), expected) << offset;
    }
    EXPECT_EQ(buffer.Seek(0, 50), 50);  // no upper bound from the start
    EXPECT_EQ(buffer.Seek(0, -4), 0);
    EXPECT_EQ(buffer.Seek(1, -3), 0);
    EXPECT_EQ(buffer.Seek(7, 4), 0);  // unknown base: unchanged

    Buffer_Standard wrap(10, buffer_wrap, 4);
    EXPECT_EQ(wrap.Seek(1, -1), 9);
    EXPECT_EQ(wrap.WrapPhase(), 2);  // one turn back: (4 + 0 - 10 mod 4) mod 4
    // On a wrapping buffer a seek past the end goes round: 9 + 25 = 34, which is position 4 after
    // three turns.
    EXPECT_EQ(wrap.Seek(1, 25), 4);
}

TEST(Buffer, PeekAndPokeNeverMoveOrGrow) {
    Buffer_Standard grow(4, buffer_grow, 1);
    // Position 4 is one past the last byte. Even a growing buffer ignores such a poke, unlike a
    // write at the cursor.
    grow.Poke(4, buffer_u8, Real(1));
    grow.Poke(2, buffer_u32, Real(1));  // does not fit
    EXPECT_EQ(grow.Size(), 4);
    EXPECT_EQ(Bytes(grow), (std::vector<uint8_t>{0, 0, 0, 0}));
    grow.Poke(1, buffer_u16, Real(0x0102));
    // The poke covers bytes 1 and 2, so the used size rises to their end, 3, while the cursor
    // stays at 0.
    EXPECT_EQ(grow.UsedSize(), 3);
    EXPECT_EQ(grow.Tell(), 0);

    RValue out;
    // 99 is a marker: if it is still there after a peek, the output was not touched.
    RValue_FromReal(out, 99.0);
    grow.Peek(3, buffer_u16, out);  // out of range: untouched
    EXPECT_EQ(out.real, 99.0);
    grow.Peek(-1, buffer_u8, out);
    EXPECT_EQ(out.real, 99.0);
    grow.Peek(1, buffer_u16, out);
    EXPECT_EQ(out.i32, 0x0102);
    EXPECT_EQ(grow.Tell(), 0);

    Buffer_Standard wrap(4, buffer_wrap, 1);
    wrap.Poke(7, buffer_u16, Real(0xAABB));  // offset 3, wrapping to 0
    EXPECT_EQ(Bytes(wrap), (std::vector<uint8_t>{0xAA, 0, 0, 0xBB}));
}

TEST(Buffer, ResizeKeepsTheDataAndZeroFillsGrowth) {
    Buffer_Standard buffer(4, buffer_fixed, 1);
    buffer.Write(buffer_u32, Real(0x04030201));
    // Gives the number of bytes kept, the smaller of the old and new sizes; a refused resize gives
    // 0.
    EXPECT_EQ(buffer.Resize(6), 4);
    EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(buffer.Tell(), 4);
    EXPECT_EQ(buffer.Resize(3), 3);  // position at or past the new size: back to 0; used size cut
    EXPECT_EQ(buffer.Tell(), 0);
    EXPECT_EQ(buffer.UsedSize(), 3);

    uint8_t external[4] = {9, 9, 9, 9};
    // The last argument says that the buffer does not own the memory. It must neither free nor
    // replace the local array, so resizing and growing are both refused.
    Buffer_Standard over(external, 4, buffer_grow, 1, false);
    EXPECT_EQ(over.Resize(100), 0);
    EXPECT_EQ(over.Size(), 4);
    over.Seek(0, 4);
    EXPECT_EQ(over.Write(buffer_u8, Real(1)), -2);  // cannot grow over data it does not own
}

TEST(Buffer, FillPlacesCopiesOnAlignmentOrStrideWithZeroedGaps) {
    Buffer_Standard aligned(8, buffer_fixed, 4);
    // Filled with 0xEE beforehand so that a zeroed gap can be told from one left alone.
    std::memset(aligned.Data(), 0xEE, 8);
    // A count of -1 runs to the end and a stride of -1 uses the alignment, so copies land at 0 and
    // 4. The last argument has the gaps zeroed, and they count toward the used size.
    aligned.Fill(0, -1, buffer_u8, Real(7), -1, true);
    EXPECT_EQ(Bytes(aligned), (std::vector<uint8_t>{7, 0, 0, 0, 7, 0, 0, 0}));
    EXPECT_EQ(aligned.Tell(), 0);
    EXPECT_EQ(aligned.UsedSize(), 8);

    Buffer_Standard strided(7, buffer_fixed, 1);
    std::memset(strided.Data(), 0xEE, 7);
    // The range covers bytes 1 to 6. With a stride of 3 the bytes between the copies, 3 and 6,
    // keep their old content, as does byte 0 outside the range.
    strided.Fill(1, 6, buffer_u16, Real(0x0201), 3, false);  // copies at 1 and 4, gaps skipped
    EXPECT_EQ(Bytes(strided), (std::vector<uint8_t>{0xEE, 1, 2, 0xEE, 1, 2, 0xEE}));

    // buffer_u32 takes the signed conversion in a fill; a wrap fill runs on around the buffer.
    Buffer_Standard wrap(6, buffer_wrap, 1);
    // Eight bytes from offset 4 in a buffer of six: the first copy takes 4, 5, 0 and 1, the second
    // 2 to 5, so every byte is covered.
    wrap.Fill(4, 8, buffer_u32, Real(-1), -1, true);
    EXPECT_EQ(Bytes(wrap), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    wrap.Fill(0, 5, 99, Real(1), -1, true);  // unknown code: nothing
    EXPECT_EQ(wrap.Data()[0], 0xFF);
}

TEST(Buffer, HalfPrecisionRoundsTiesAwayFromZero) {
    struct Case {
        double value;
        uint16_t half;
    };
    // 1.00048828125 is 1 + 2^-11, halfway between two halves; rounding to even would give 0x3C00.
    // 65504 is the largest finite half, and 65520, halfway to the next step, becomes infinity.
    // 2^-24 is the smallest subnormal and 2^-14 the smallest normal value.
    for (const Case& c : {Case{1.0, 0x3C00}, Case{65504.0, 0x7BFF}, Case{65520.0, 0x7C00}, Case{1.00048828125, 0x3C01},
                          Case{-2.0, 0xC000}, Case{1e9, 0x7C00}, Case{0.0, 0x0000}, Case{-0.0, 0x8000},
                          Case{std::ldexp(1.0, -24), 0x0001}, Case{std::ldexp(1.0, -14), 0x0400}, Case{1e-10, 0x0000},
                          Case{std::numeric_limits<double>::quiet_NaN(), 0x7E00}}) {
        EXPECT_EQ(Buffer_FloatToHalf(c.value), c.half) << c.value;
    }
    EXPECT_EQ(Buffer_HalfToFloat(0x0001), std::ldexp(1.0, -24));
    EXPECT_EQ(Buffer_HalfToFloat(0xFC00), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(Buffer_HalfToFloat(0x7E01)));
    // Exponent bits 13 give 2^-2 and the fraction is 341/1024, so the value is 0.25 *
    // 1.3330078125.
    EXPECT_EQ(Buffer_HalfToFloat(0x3555), 0.333251953125);
}

TEST(Buffer, FastBuffersTakeBytesOnlyAndReadReals) {
    Buffer_Fast fast(2, buffer_fast, 8);
    // Any wider code is turned down with a status of its own, -4, before the question of room
    // arises.
    EXPECT_EQ(fast.Write(buffer_u16, Real(1)), -4);
    // Only the low byte is stored: 258 is 256 + 2, which reads back as 2.
    EXPECT_EQ(fast.Write(buffer_u8, Real(258)), 0);
    EXPECT_EQ(fast.Tell(), 1);  // no alignment
    EXPECT_EQ(fast.Write(buffer_u8, Real(3)), 0);
    EXPECT_EQ(fast.Write(buffer_u8, Real(4)), -2);
    fast.Seek(0, 0);
    const ReadResult r = ReadValue(fast, buffer_u8);
    // The standard buffer gives a 32-bit integer for the same code, so callers must not rely on
    // one kind for both types.
    EXPECT_EQ(r.kind, VALUE_REAL);
    EXPECT_EQ(r.number, 2.0);
    RValue out;
    RValue_FromReal(out, 99.0);
    fast.Peek(5, buffer_u8, out);
    EXPECT_EQ(out.real, 0.0);  // a failed fast peek gives 0
}

TEST(Buffer, EveryOperationOnAnEmptyWrapBufferReturns) {
    // With size 0 a position cannot be reduced modulo the size, and a loop that goes round the
    // buffer would never advance. Each operation therefore has to handle the empty case before it
    // wraps.
    Buffer_Standard wrap(0, buffer_wrap, 4);
    RValue out;
    RValue_InitUndefined(out);
    EXPECT_EQ(wrap.Write(buffer_u32, Real(1)), -2);
    EXPECT_EQ(wrap.Write(buffer_u8, Real(1)), -2);
    EXPECT_EQ(wrap.Read(buffer_u32, out), -1);
    EXPECT_EQ(wrap.Read(buffer_string, out), -1);
    EXPECT_EQ(wrap.Seek(1, -7), 0);
    EXPECT_EQ(wrap.Seek(1, 9), 0);
    wrap.Peek(3, buffer_u8, out);
    wrap.Poke(3, buffer_u8, Real(1));
    wrap.Fill(0, 10, buffer_u8, Real(1), -1, true);
    EXPECT_EQ(wrap.WriteBlock("ab", 2, 1), 0);
    char bytes[2];
    EXPECT_EQ(wrap.ReadBlock(bytes, 2, 1), 0);
    wrap.Sha1(out, 0, 100);
    wrap.Crc32(out, 5, -1);
    EXPECT_EQ(out.real, 4294967295.0);
    wrap.Md5(out, 0, 1);
    EXPECT_EQ(wrap.Size(), 0);
}

TEST(Buffer, BlockWritesFollowEachTypesEnd) {
    Buffer_Standard grow(2, buffer_grow, 4);
    EXPECT_EQ(grow.WriteBlock("abc", 3, 1), 3);
    // A block write grows to 3, not to the next doubling, 4, as a typed write would.
    EXPECT_EQ(grow.Size(), 3);  // exactly what is needed, no alignment
    Buffer_Standard fixed(4, buffer_fixed, 1);
    fixed.Seek(0, 2);
    // A block that does not fit is cut short, and the result is the number of bytes placed: two
    // from position 2, then none at the end. A typed write would refuse as a whole.
    EXPECT_EQ(fixed.WriteBlock("abc", 3, 1), 2);
    EXPECT_EQ(fixed.WriteBlock("abc", 3, 1), 0);
    Buffer_Standard wrap(4, buffer_wrap, 1);
    wrap.Seek(0, 3);
    // 'a' goes to position 3, 'b' and 'c' to 0 and 1, which leaves the cursor at 2.
    EXPECT_EQ(wrap.WriteBlock("abc", 3, 1), 3);
    EXPECT_EQ(wrap.Tell(), 2);
    EXPECT_EQ(Bytes(wrap), (std::vector<uint8_t>{'b', 'c', 0, 'a'}));
}

TEST(Buffer, CarriesTheValueByteForm) {
    Buffer_Standard buffer(0, buffer_grow, 1);
    RValue text;
    RValue_FromText(text, "value");
    RValue_WriteToBuffer(text, buffer);
    RValue_WriteToBuffer(Real(2.5), buffer);
    RValue_Release(text);
    buffer.Seek(0, 0);
    RValue back;
    // Values come back in the order they were written, with kind and content taken from the bytes
    // alone. The text has to be released before the same variable receives the next value.
    ASSERT_TRUE(RValue_ReadFromBuffer(back, buffer));
    EXPECT_STREQ(RValue_TextOrEmpty(back), "value");
    RValue_Release(back);
    ASSERT_TRUE(RValue_ReadFromBuffer(back, buffer));
    EXPECT_EQ(back.real, 2.5);
    EXPECT_EQ(buffer.Remaining(), 0);
    EXPECT_FALSE(RValue_ReadFromBuffer(back, buffer));  // nothing left
}

}  // namespace
