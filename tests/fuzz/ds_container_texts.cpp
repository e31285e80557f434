// Fuzzes the reading of the container texts of lists, maps, stacks, queues and priority queues.
// The first byte chooses the container (its value modulo 6) and the legacy record format (bit 7);
// the rest becomes the hexadecimal text the read built-ins take, except for the older colon form of
// maps (choice 2), which takes the bytes as they are.
//
// Checked besides "no crash": a queue keeps 0 <= head <= tail <= capacity and a stack's count fits
// its block; what a container writes reads back to the same text (after one pass for the colon
// form, whose repeated keys a read of the written text folds into one; for maps in any order).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "collections/ds_list.h"
#include "collections/ds_map.h"
#include "collections/ds_queues.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_ds_container_texts: broken invariant: %s\n", what);
    std::abort();
}

// What a fresh container of the kind writes after reading the text.
template <typename T>
std::string ReadAndWrite(const std::string& text, bool legacy) {
    T container;
    container.ReadFromText(text.c_str(), legacy);
    return container.WriteToText();
}
template <>
std::string ReadAndWrite<CDS_Map>(const std::string& text, bool) {
    CDS_Map map;
    map.ReadFromText(text.c_str());
    return map.WriteToText();
}

// The same text; for maps the same header and length only, since array keys hash by the address of
// the array each read makes, which changes the order of the records but not their bytes.
template <typename T>
bool SameText(const std::string& a, const std::string& b) {
    if constexpr (std::is_same_v<T, CDS_Map>) return a.size() == b.size() && a.compare(0, 16, b, 0, 16) == 0;
    return a == b;
}

template <typename T>
void RoundTrip(const std::string& text, bool legacy, bool firstPassSettles) {
    std::string once = ReadAndWrite<T>(text, legacy);
    std::string twice = ReadAndWrite<T>(once, false);
    if (firstPassSettles) Check(SameText<T>(twice, once), "a written text reads back to another text");
    Check(SameText<T>(ReadAndWrite<T>(twice, false), twice), "a written text reads back to another text");
}

// Takes everything out of a read queue, stack and priority queue, checking their bounds as it goes.
void Drain(const std::string& text, bool legacy) {
    CDS_Queue queue;
    queue.ReadFromText(text.c_str(), legacy);
    RValue out;
    RValue_InitUndefined(out);
    for (int guard = 0; guard < 1 << 16; ++guard) {
        Check(queue.head >= 0 && queue.head <= queue.tail && queue.tail <= queue.block.capacity, "queue bounds");
        if (!queue.Dequeue(out)) break;
    }
    CDS_Stack stack;
    stack.ReadFromText(text.c_str(), legacy);
    Check(stack.count >= 0 && stack.count <= stack.block.capacity, "stack bounds");
    while (stack.Pop(out)) {
    }
    CDS_Priority priority;
    priority.ReadFromText(text.c_str(), legacy);
    while (priority.DeleteMax(out)) {
    }
    CDS_List list;
    list.ReadFromText(text.c_str(), legacy);
    list.Sort(true);
    list.Shuffle();
    RValue_Release(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (size_t i = 1; i < size; ++i) {
        hex.push_back(digits[data[i] >> 4]);
        hex.push_back(digits[data[i] & 15]);
    }
    bool legacy = (data[0] & 0x80) != 0;
    switch (data[0] % 6) {
        case 0: RoundTrip<CDS_List>(hex, legacy, true); break;
        case 1: RoundTrip<CDS_Map>(hex, false, true); break;
        case 2: RoundTrip<CDS_Map>(std::string(reinterpret_cast<const char*>(data + 1), size - 1).c_str(), false, false); break;
        case 3: RoundTrip<CDS_Stack>(hex, legacy, true); break;
        case 4: RoundTrip<CDS_Queue>(hex, legacy, true); break;
        default: RoundTrip<CDS_Priority>(hex, legacy, true); break;
    }
    Drain(hex, legacy);
    return 0;
}
