// The remote debugger's commands: each packet's fields are read through a checked reader; a packet
// whose fields do not fit its length closes the connection with a log line. Replies are built in
// the connection's reply buffer and sent whole.
#include "runner/debugger.h"

#include <malloc.h>

#include <algorithm>
#include <map>
#include <cstring>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/compiled_code.h"
#include "core/base/console.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/instance_id_map.h"
#include "core/base/memory_manager.h"
#include "core/runtime/object_base.h"
#include "core/runtime/room_request.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variable_names.h"
#include "core/vm/vm.h"
#include "core/vm/vm_code.h"
#include "gfx/draw_state.h"
#include "gfx/render_state.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batch.h"
#include "draw/surfaces.h"
#include "files/buffer.h"
#include "files/buffer_table.h"
#include "net/qp_socket.h"
#include "objects/run_frame.h"
#include "runner/command_line.h"
#include "runner/debugger_records.h"
#include "runner/debugger_wire.h"
#include "runner/game_data.h"
#include "runner/profiler.h"

namespace {

constexpr int64_t kEvaluationBudget = 10000000;
// Stands in for self and other when an expression is evaluated while no code is running. It is
// made on first need and kept alive through EvaluationRoot until Debug_FreeEvaluationInstance
// withdraws that root.
CInstance* g_evaluationInstance = nullptr;
// The condition blocks of the breakpoints, by address.
std::map<uint64_t, std::vector<uint8_t>> g_conditions;

QPObjectBase* EvaluationRoot() { return g_evaluationInstance; }

bool Format2() { return GameData_State().gameFormat2; }

void Send(qpSocket* connection, const std::vector<uint8_t>& reply) {
    if (connection != nullptr && !reply.empty()) connection->Send(reply.data(), reply.size());
}

// Writes the header with length 0, since the size is not known yet; EndReply fills it in. The
// reply buffer must be empty here, because the length is patched at the fixed offset 4.
void BeginReply(DebugWriter& out, uint32_t command) {
    const DebugPacketHeader header{kDebugMagic, 0, command};
    out.Raw(&header, sizeof(header));
}

// The length counts the header: command 15 answers with 12 header bytes and one 4-byte word, so 16
// is stored.
void EndReply(DebugWriter& out) { out.PatchU32(4, uint32_t(out.Position())); }

// The word at a code position as built: a breakpoint written over it reads as the word it covers.
uint32_t BuiltWord(const uint8_t* at) {
    uint32_t word;
    std::memcpy(&word, at, 4);
    if (word != VM_BREAKPOINT_WORD) return word;
    const uint64_t key = uint64_t(reinterpret_cast<uintptr_t>(at));
    for (int32_t i = 0; i < VM_BREAKPOINT_COUNT; ++i) {
        const VMBreakpoint* entry = VMDebug_Breakpoint(i);
        if (entry != nullptr && entry->address == key) return entry->savedWord;
    }
    return word;
}

// True when the address is the start of an instruction of a loaded code entry (breakpoints go only
// there). The code is walked instruction by instruction, as built.
bool IsInstructionStart(uint64_t address) {
    const int32_t count = VM_CodeRecordCount();
    for (int32_t i = 0; i < count; ++i) {
        const VMCodeRecord* record = VM_CodeRecord(i);
        if (record == nullptr || record->bytes == nullptr) continue;
        const uint64_t start = uint64_t(reinterpret_cast<uintptr_t>(record->bytes));
        if (address < start || address >= start + uint64_t(record->length)) continue;
        const int64_t target = int64_t(address - start);
        for (int64_t pc = 0; pc + 4 <= record->length;) {
            if (pc == target) return true;
            if (pc > target) return false;
            const int32_t size = VM_InstructionSize(BuiltWord(record->bytes + pc));
            // A size of zero or less would keep the walk on the same spot for ever.
            if (size <= 0) return false;
            pc += size;
        }
        return false;
    }
    return false;
}

// An evaluation block: name, bytecode, variable and function fix-ups, strings and string pushes.
// Every count, text and offset is checked against the packet and the bytecode.
struct EvaluationBlock {
    std::vector<uint8_t> code;
    std::vector<std::string> strings;
};

// Replaces the bits outside keepMask and leaves the others: the word 0xA0000000 with mask
// 0xF8000000 and value 0x12 becomes 0xA0000012. The offset is 64 bits wide so that adding 4 to a
// large 32-bit offset cannot wrap past the size check.
bool PatchWord(std::vector<uint8_t>& code, uint64_t offset, uint32_t keepMask, uint32_t value) {
    if (offset + 4 > code.size()) return false;
    uint32_t word;
    std::memcpy(&word, code.data() + offset, 4);
    word = (word & keepMask) | (value & ~keepMask);
    std::memcpy(code.data() + offset, &word, 4);
    return true;
}

// The id the game's code uses for a variable name: names listed in the data file keep their listed
// index (as the loader gave them), others are looked up by name and kind.
int32_t VariableId(const char* name, int32_t kind) {
    if (kind == 0 || kind == 1 || kind == 2 || kind == 4) {
        const int32_t listed = Variable_ListedCount();
        for (int32_t i = 0; i < listed; ++i) {
            const char* entry = Variable_ListedName(i);
            if (entry != nullptr && std::strcmp(entry, name) == 0) return i;
        }
    }
    return Variable_FindIdByName(name, kind);
}

// Reads the sections in their fixed order and patches the code as it goes, so after a false return
// the block may be half patched and must not be run. The leading name is read just to move past
// it.
bool ReadEvaluationBlock(DebugReader& in, bool condition, EvaluationBlock& block) {
    in.Text();
    const uint32_t length = in.U32();
    const uint8_t* bytes = in.Bytes(length);
    if (!in.Ok()) return false;
    block.code.assign(bytes, bytes + length);
    const uint32_t groups = in.U32();
    // Counts are checked before their loops, so a huge count in a short packet is refused at once
    // instead of being looped over.
    if (!in.Count(groups, 8)) return false;
    for (uint32_t g = 0; g < groups; ++g) {
        const std::string name = in.Text();
        const uint32_t k = in.U32();
        if (!in.Count(k, 8)) return false;
        for (uint32_t i = 0; i < k; ++i) {
            const int32_t kind = in.S32();
            const uint32_t offset = in.U32();
            if (!in.Ok()) return false;
            const int32_t id = VariableId(name.c_str(), kind);
            // The fix-up lies in the word after the given offset. Its top five bits stay as sent
            // and the low 27 take the variable's id.
            if (!PatchWord(block.code, uint64_t(offset) + 4, 0xF8000000u, uint32_t(id) & 0x07FFFFFFu)) return false;
        }
    }
    const uint32_t functions = in.U32();
    if (!in.Count(functions, 8)) return false;
    for (uint32_t f = 0; f < functions; ++f) {
        const std::string name = in.Text();
        int32_t id = -1;
        // An unknown function name does not reject the block: its call sites receive -1 as the
        // function id.
        if (!Builtin_FindId(name.c_str(), &id)) id = -1;
        const uint32_t j = in.U32();
        if (!in.Count(j, 4)) return false;
        for (uint32_t i = 0; i < j; ++i) {
            // Offsets in a breakpoint's condition name the word before the one to patch, while
            // those in a watch name the word itself.
            const uint64_t offset = uint64_t(in.U32()) + (condition ? 4 : 0);
            if (!in.Ok() || !PatchWord(block.code, offset, 0, uint32_t(id))) return false;
        }
    }
    const uint32_t strings = in.U32();
    if (!in.Count(strings, 5)) return false;
    for (uint32_t i = 0; i < strings; ++i) block.strings.push_back(in.Text());
    const uint32_t pushes = in.U32();
    if (!in.Count(pushes, 4)) return false;
    for (uint32_t i = 0; i < pushes; ++i) {
        const uint32_t offset = in.U32();
        // The offset points just past the word to replace, so one below 4 has no word before it
        // and the subtraction would wrap.
        if (!in.Ok() || offset < 4 || !PatchWord(block.code, uint64_t(offset) - 4, 0, 0xC0070000u)) return false;
    }
    return in.Ok();
}

// Saves and restores the previous string table, so an evaluation started during another gives the
// outer one its strings back.
void Evaluate(const EvaluationBlock& block, RValue& result) {
    DebuggerState& state = Debug_State();
    const std::vector<std::string>* saved = state.evaluationStrings;
    state.evaluationStrings = &block.strings;
    Debug_RunEvaluate("watch", block.code.data(), int32_t(block.code.size()), result);
    state.evaluationStrings = saved;
}

// The heap in use, less the pools, which the status replies report as a separate number, and less
// the debugger's own buffers. With 100,000 bytes in use, 40,000 in pools, the 32,768-byte capture,
// a 500-byte reply and the 65,536 taken off for receiving, the sum is negative and 0 is reported.
uint32_t MemoryInUse(size_t replySize) {
    const struct mallinfo2 info = mallinfo2();
    int64_t bytes = int64_t(info.uordblks) + int64_t(info.hblkhd);
    bytes -= MemoryManager_PoolBytes();
    bytes -= CellPool_Bytes();
    if (Debug_State().captureCreated) bytes -= int64_t(kDebugCaptureBytes);
    bytes -= int64_t(replySize);
    bytes -= 65536;  // the server's receive buffer
    return uint32_t(std::max<int64_t>(0, bytes));
}

// The regular status, which also empties what it reports: the frame-rate samples, the message
// queue and the captured console text are sent once and then cleared. The tag from the request is
// echoed before the figures.
void WriteStatus1(DebugWriter& out, DebugReader& in) {
    DebuggerState& state = Debug_State();
    const uint32_t tag = in.U32();
    const int32_t flags = in.S32();
    // Nothing has been written or cleared yet; Debug_ReadCommand then sees the failed reader and
    // the connection is dropped.
    if (!in.Ok()) return;
    out.U32(state.paused ? 1 : 0);
    out.U32(tag);
    if (Format2()) {
        out.U32(uint32_t(state.samples.size()));
        for (float sample : state.samples) out.F32(sample);
        out.S32(Run_MeasuredFPS());
        state.samples.clear();
    } else {
        // No frame counted since the last status: the average is 0.
        out.S32(state.sampleCount > 0 ? int32_t(state.sampleSum / state.sampleCount) : 0);
        state.sampleSum = 0;
        state.sampleCount = 0;
    }
    out.U32(MemoryInUse(out.Position()));
    out.U64(uint64_t(MemoryManager_PoolBytes() + CellPool_Bytes()));
    if (Format2()) {
        // The count fits 16 bits because Debug_QueueOutput stops at 4,096 messages.
        out.U16(uint16_t(state.queue.size()));
        for (const DebuggerState::Message& message : state.queue) {
            out.U16(message.kind);
            out.Text(message.text.c_str());
        }
        state.queue.clear();
        state.queueOverflow = false;
    }
    out.Text(state.capture.c_str());
    state.capture.clear();
    // Both switches follow the flags of each status request, so a request without a bit turns that
    // setting off again.
    Profiler::SetEnabled((flags & 1) != 0);
    Run_DebuggerSkipsPacing() = (flags & 2) != 0;
    Profiler::WriteToDebugger(out.Bytes());
}

// The render-state block: 38 values (the 35 render states, the drawing colour and alpha, 0), or
// a count of 0 when not asked for.
void WriteRenderStates(DebugWriter& out, bool enabled) {
    if (!enabled) {
        out.U32(0);
        return;
    }
    // The 38 is fixed while the number of states comes from WriteStates, so a change to the set of
    // render states needs this count changed with it, or the reader of the reply loses its place.
    out.U32(38);
    uint8_t states[kRenderStateCount * 4];
    const int count = RenderStateManager::WriteStates(states);
    out.Raw(states, size_t(count) * 4);
    out.U32(GR_Draw_GetColour() & 0xFFFFFFu);
    out.U32(GR_Draw_GetAlphaByte());
    out.U32(0);
}

// The texture block: the texture-table slots in use, then every surface with its texture index.
void WriteTextures(DebugWriter& out, bool enabled) {
    // Both counts are known only after the walks, so their places are kept with zeros and patched
    // at the end. Three textures and two surfaces give 8 + 12 + 16 = 36 bytes.
    const size_t at = out.Position();
    out.U32(0);
    out.U32(0);
    if (!enabled) return;
    uint32_t textures = 0;
    const int count = GR_Texture_Count();
    for (int i = 0; i < count; ++i) {
        const TextureRecord* record = GR_Texture_Get(i);
        if (record == nullptr || record->inUse == 0) continue;
        out.S32(i);
        ++textures;
    }
    // The callback is a lambda without captures, so the writer and the counter reach it through
    // the context pointer.
    struct Surfaces {
        DebugWriter* out;
        uint32_t count;
    } surfaces{&out, 0};
    GR_Surface_ForEach(
        [](const SurfaceEntry& entry, void* context) {
            auto* s = static_cast<Surfaces*>(context);
            s->out->S32(entry.id);
            s->out->S32(entry.texture);
            ++s->count;
        },
        &surfaces);
    out.PatchU32(at, textures);
    out.PatchU32(at + 4, surfaces.count);
}

// Command 18's answer for one surface or texture: its whole RGBA8 texture as read back, or -1.
void WritePixels(DebugWriter& out, int32_t id, bool isTexture) {
    // The device belongs to the main thread: the keep-alive thread answers as for a missing texture.
    if (Debug_OnKeepAliveThread()) {
        out.S32(-1);
        return;
    }
    // Drawing still waiting in the batch has to reach its target first, or the pixels read back
    // would lack it.
    VertexBatch_Flush();
    int32_t textureIndex = -1;
    if (isTexture)
        textureIndex = id;
    else if (GR_Surface_Exists(id))
        textureIndex = GR_Surface_GetTexture(id);
    GRTexture* texture = textureIndex >= 0 ? GR_Texture_GetGPUTexture(textureIndex) : nullptr;
    // Only RGBA8 textures are sent, since the size below counts four bytes a pixel. A refusal is a
    // single -1 in place of the texture index, with nothing after it.
    if (texture == nullptr || texture->format != kTexFormatRGBA8 || texture->width <= 0 || texture->height <= 0) {
        out.S32(-1);
        return;
    }
    const int w = texture->width, h = texture->height;
    uint8_t* pixels = isTexture ? GRTexture::ReadRect(texture, 0, 0, w, h) : GRTexture::ReadPixels(texture, 0, 0, w, h);
    if (pixels == nullptr) {
        out.S32(-1);
        return;
    }
    // A texture of 64 by 32 gives 8,192 bytes. The pixel block belongs to this function once read
    // and is given back below.
    const size_t bytes = size_t(w) * size_t(h) * 4;
    out.S32(textureIndex);
    out.S32(isTexture ? -1 : id);
    out.U32(uint32_t(w));
    out.U32(uint32_t(h));
    out.U32(uint32_t(bytes));
    out.Raw(pixels, bytes);
    MemoryManager_Deallocate(pixels);
}

// The first word tells which of two layouts follows. A running game sends just globals,
// data-structure counts and the instance list; a paused one adds the execution state, console
// text, render states, textures and a pending error. The flag bits choose the optional parts: 9,
// for example, is bit 1 for the instance list plus bit 8 for globals.
void WriteStatus11(DebugWriter& out, DebugReader& in) {
    DebuggerState& state = Debug_State();
    const int32_t flags = in.S32();
    if (!in.Ok()) return;
    out.U32(state.paused ? 1 : 0);
    if (!state.paused) {
        Debug_WriteGlobals(out, (flags & 8) != 0);
        Debug_WriteDsCounts(out);
        Debug_WriteInstanceList(out, (flags & 1) != 0);
        return;
    }
    out.U32(MemoryInUse(out.Position()));
    out.U64(uint64_t(MemoryManager_PoolBytes() + CellPool_Bytes()));
    VMExecState* current = VM_CurrentState();
    if (current != nullptr) {
        out.U64(uint64_t(reinterpret_cast<uintptr_t>(current->bytes)));
        out.U32(uint32_t(current->pc));
        Debug_WriteObjectRef(out, current->self);
        Debug_WriteObjectRef(out, current->other);
        Debug_WriteLocals(out, current->locals, (flags & 16) != 0);
        // The cast to CInstance is valid only after the object kind has been tested, since self
        // can be another kind of object.
        if ((flags & 32) != 0 && current->self != nullptr && current->self->objectKind == OBJECT_KIND_INSTANCE) {
            out.U32(1);
            Debug_WriteInstance(out, static_cast<CInstance*>(current->self));
        } else {
            out.U32(0);
        }
        Debug_WriteCallStack(out, (flags & 64) != 0);
    } else {
        // With no code running, all ones takes the place of the code address, and the self, other,
        // locals and call-stack fields are left out.
        out.U64(0xFFFFFFFFFFFFFFFFull);
    }
    Debug_WriteGlobals(out, (flags & 8) != 0);
    out.Text(state.capture.c_str());
    state.capture.clear();
    Debug_WriteDsCounts(out);
    Debug_WriteInstanceList(out, (flags & 1) != 0);
    WriteRenderStates(out, (flags & 2) != 0);
    WriteTextures(out, (flags & 4) != 0);
    out.Text(state.hasPendingError ? state.pendingErrorText.c_str() : "");
    // The text is sent once; Debug_ShowErrorAndPause clears the string itself when its pause ends.
    state.hasPendingError = false;
}

// Reads one command's fields and writes its body; false when the fields do not fit the packet.
bool Debug_ReadCommand(int32_t command, DebugWriter& out, DebugReader& in, int32_t requestBuffer) {
    switch (command) {
        case 1:
            WriteStatus1(out, in);
            break;
        case 7: {
            const uint32_t n = in.U32();
            if (!in.Count(n, 4)) return false;
            out.U32(n);
            for (uint32_t i = 0; i < n; ++i) {
                // Each requested id is echoed and followed by 0 when there is no such instance, or
                // by 1 and its data, so answers stay matched to the request. Negative ids are not
                // looked up.
                const int32_t id = in.S32();
                out.U32(uint32_t(id));
                CInstance* instance = id >= 0 ? Instance_FindById(id) : nullptr;
                if (instance == nullptr) {
                    out.U32(0);
                    continue;
                }
                out.U32(1);
                Debug_WriteInstance(out, instance);
            }
            break;
        }
        case 8: {
            const uint32_t n = in.U32();
            if (!in.Count(n, 8)) return false;
            out.U32(n);
            for (uint32_t i = 0; i < n; ++i) {
                const uint64_t address = in.U64();
                out.U64(address);
                // The address comes from an earlier reply and the object may be gone by now, so it
                // is looked up by Debug_LiveObject before use, and a miss answers 0.
                QPObjectBase* object = Debug_LiveObject(address, false);
                if (object == nullptr) {
                    out.U32(0);
                    continue;
                }
                out.U32(1);
                Debug_WriteStruct(out, object);
            }
            break;
        }
        case 10: {
            const uint32_t n = in.U32();
            if (!in.Count(n, 4)) return false;
            out.U32(n);
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t tag = in.U32();
                EvaluationBlock block;
                // Each expression runs as soon as its block has been read. If a later block is
                // malformed, the earlier ones have already had their effects although no reply is
                // sent.
                if (!ReadEvaluationBlock(in, false, block)) return false;
                RValue result{};
                result.kind = VALUE_UNSET;
                Evaluate(block, result);
                out.U32(tag);
                Debug_WriteValue(out, result);
                RValue_Release(result);
            }
            break;
        }
        case 11:
            WriteStatus11(out, in);
            break;
        case 12: {
            const uint32_t n = in.U32();
            if (!in.Count(n, 12)) return false;
            out.U32(n);
            for (uint32_t i = 0; i < n; ++i) {
                const uint64_t address = in.U64();
                // This field is not used, but it must be read to reach the next 12-byte item.
                in.S32();
                out.U64(address);
                // An address that is no longer a live array is answered as one of length 0, so the
                // three words below are still written.
                auto* array = static_cast<RefDynamicArrayOfRValue*>(Debug_LiveObject(address, true));
                const int32_t length = array != nullptr ? array->Length() : 0;
                out.U32(uint32_t(length));
                out.U32(0);
                out.U32(uint32_t(length));
                for (int32_t e = 0; e < length; ++e) Debug_WriteValue(out, *array->ElementAt(e));
            }
            break;
        }
        case 13: {
            const uint32_t n = in.U32();
            if (!in.Count(n, 12)) return false;
            out.U32(n);
            for (uint32_t i = 0; i < n; ++i) {
                const int32_t kind = in.S32();
                const int32_t index = in.S32();
                const int32_t start = in.S32();
                out.U32(uint32_t(kind));
                out.U32(uint32_t(index));
                out.U32(uint32_t(std::max(start, 0)));
                Debug_WriteDsRange(out, kind, index, start);
            }
            break;
        }
        case 15:
            out.U32(uint32_t(Debug_State().pickedInstance));
            break;
        case 16: {
            const int32_t n = in.S32();
            if (n < 0 || !in.Count(uint32_t(n), 8)) return false;
            out.U32(uint32_t(n));
            for (int32_t i = 0; i < n; ++i) {
                const int32_t index = in.S32();
                const uint32_t page = in.U32();
                out.U32(uint32_t(index));
                // The request itself sits in the buffer table while it is answered and is reported
                // as missing, so a debugger cannot list its own packet as a buffer of the game.
                IBuffer* buffer = index != requestBuffer ? Buffer_Get(index) : nullptr;
                if (buffer == nullptr) {
                    out.U32(0xFFFFFFFFu);
                    continue;
                }
                const int64_t size = buffer->Size();
                out.U32(uint32_t(size));
                out.U32(uint32_t(buffer->Type()));
                out.U32(uint32_t(buffer->Alignment()));
                out.U32(uint32_t(buffer->Position()));
                // Sends one 1,024-byte page, and a page past the end becomes the last one. For a
                // 2,500-byte buffer, page 5 starts at 5,120, so the offset becomes 2,048 and the
                // count 452. An empty buffer gives 0 for both. The product is made in 64 bits
                // because page may be any 32-bit value.
                int64_t offset = int64_t(page) * 1024;
                if (offset >= size) offset = size > 0 ? ((size - 1) / 1024) * 1024 : 0;
                const int64_t count = std::max<int64_t>(0, std::min<int64_t>(size - offset, 1024));
                out.U32(uint32_t(offset));
                out.U32(uint32_t(count));
                if (count > 0) out.Raw(buffer->Data() + offset, size_t(count));
            }
            break;
        }
        case 17: {
            const int32_t kind = in.S32();
            const int32_t index = in.S32();
            const int32_t position = in.S32();
            const int32_t row = in.S32();
            const uint32_t isText = in.U32();
            RValue value{};
            if (isText == 1) {
                const std::string text = in.Text();
                if (!in.Ok()) return false;
                value.kind = VALUE_UNDEFINED;
                RValue_AssignText(value, text.c_str());
            } else {
                value.real = in.F64();
                value.kind = VALUE_REAL;
            }
            // Tested before the switch so that a truncated request cannot change a data structure.
            if (!in.Ok()) return false;
            bool done = false;
            switch (kind) {
                case 0: done = DsList_SetDebug(index, position, value); break;
                case 1: done = DsMap_SetDebug(index, position, value); break;
                case 2: done = DsStack_SetDebug(index, position, value); break;
                case 3: done = DsQueue_SetDebug(index, position, value); break;
                case 4: done = DsPriority_SetDebug(index, position, value); break;
                case 5: done = DsGrid_SetDebug(index, position, row, value); break;
                // An unknown kind leaves done false and is answered with 0, the same as an element
                // that could not be set.
                default: break;
            }
            RValue_Release(value);
            out.U32(done ? 1 : 0);
            break;
        }
        case 18: {
            const int32_t n = in.S32();
            if (n < 0 || !in.Count(uint32_t(n), 8)) return false;
            out.U32(uint32_t(n));
            for (int32_t i = 0; i < n; ++i) {
                const int32_t id = in.S32();
                const bool isTexture = in.U32() != 0;
                WritePixels(out, id, isTexture);
            }
            break;
        }
        default:
            ErrorConsole().Output("Debug_ReadCommand: unknown command %d\n", command);
            break;
    }
    return in.Ok();
}

// Answers the commands whose body Debug_ReadCommand writes. The length is patched and the reply
// sent only after the whole request has been read successfully.
void Debug_ReplyToCommand(qpSocket* connection, std::vector<uint8_t>& reply, int32_t command, const uint8_t* packet,
                    size_t length) {
    // The request stays reachable as a buffer of the table while it is answered (command 16 refuses it).
    const int32_t requestBuffer =
        Buffer_CreateFromData(const_cast<uint8_t*>(packet), int32_t(length), false, 0, 1);
    DebugReader in(packet, length, 16);
    DebugWriter out(reply);
    BeginReply(out, uint32_t(command));
    bool ok = true;
    // Command 19 bundles several commands in one packet. Their fields follow one another in the
    // same reader, and each body is preceded by its command number. One malformed part ends the
    // bundle, because the start of the next part is then unknown.
    if (command == 19) {
        const int32_t n = in.S32();
        if (n < 0 || !in.Count(uint32_t(n), 4)) ok = false;
        if (ok) out.U32(uint32_t(n));
        for (int32_t i = 0; ok && i < n; ++i) {
            const int32_t sub = in.S32();
            if (!in.Ok()) {
                ok = false;
                break;
            }
            out.U32(uint32_t(sub));
            ok = Debug_ReadCommand(sub, out, in, requestBuffer);
        }
    } else {
        ok = Debug_ReadCommand(command, out, in, requestBuffer);
    }
    // Done before the test of ok, so a malformed request does not leave its entry in the buffer
    // table.
    if (requestBuffer >= 0) Buffer_Delete(requestBuffer);
    if (!ok) {
        ErrorConsole().Output("Debugger: command %d malformed (%zu bytes), closing the connection\n", command, length);
        connection->dropRequested = true;
        return;
    }
    EndReply(out);
    Send(connection, reply);
}

// Applies the entries one by one to the existing table: addresses not named keep their
// breakpoints, and entries before a malformed one stay applied. The command sends no reply.
void Debug_SetBreakpoints(qpSocket* connection, const uint8_t* packet, size_t length) {
    DebugReader in(packet, length, 16);
    Debug_State().breakpointsReceived = true;
    const uint32_t n = in.U32();
    if (!in.Count(n, 12)) {
        connection->dropRequested = true;
        ErrorConsole().Output("Debugger: breakpoint list malformed, closing the connection\n");
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t address = in.U64();
        const uint32_t set = in.U32();
        const uint8_t* condition = nullptr;
        uint32_t m = 0;
        // Newer data files add a length and a condition block to each entry; entries of older ones
        // are just address and switch, 12 bytes.
        if (Format2()) {
            m = in.U32();
            condition = in.Bytes(m);
        }
        if (!in.Ok()) {
            connection->dropRequested = true;
            ErrorConsole().Output("Debugger: breakpoint list malformed, closing the connection\n");
            return;
        }
        // The address is sent by the debugger and is about to be used as a pointer to write
        // through, so it must first be found in loaded code. A wrong one is skipped and the rest
        // of the list goes on.
        if (!IsInstructionStart(address)) {
            ErrorConsole().Output("Debugger: breakpoint address ignored: not an instruction of the game's code\n");
            continue;
        }
        auto* at = reinterpret_cast<uint8_t*>(uintptr_t(address));
        // A breakpoint set again takes its new condition.
        VMDebug_RemoveBreakpoint(at);
        g_conditions.erase(address);
        if (set != 0) {
            const uint8_t* kept = nullptr;
            if (m > 0) {
                // The condition lives as long as the breakpoint table points at it.
                std::vector<uint8_t>& copy = g_conditions[address];
                // The condition read above points into the packet, which does not last as long as
                // the breakpoint, so the bytes are copied.
                copy.assign(condition, condition + m);
                kept = copy.data();
            }
            VMDebug_SetBreakpoint(at, m, kept);
        }
    }
}

// This reply has no command word: magic, length, then the data file's debug image. BeginReply
// therefore does not fit, while EndReply does, as the length is again at offset 4. Without an
// image a single 0 follows and the length is 12.
void Debug_SendQPDebug(qpSocket* connection, std::vector<uint8_t>& reply) {
    DebugWriter out(reply);
    out.U32(kDebugMagic);
    out.U32(0);
    const GameDataState& data = GameData_State();
    if (data.debugImage != nullptr && data.debugSize > 0)
        out.Raw(data.debugImage, data.debugSize);
    else
        out.U32(0);
    EndReply(out);
    ErrorConsole().Output("Debug_SendQPDebug: packet size %d\n", int(out.Position()));
    Send(connection, reply);
}

// The full resume used by commands 4 and 14. Ending through Debug_SetPaused also clears the second
// pause flag and brings the window forward.
void Resume() {
    DebuggerState& state = Debug_State();
    Profiler::SetPaused(false);
    state.paused = false;
    VMStepState& step = VMDebug_StepState();
    step.debugData = nullptr;
    step.line = -1;
    Debug_SetPaused(false);
}

}  // namespace

// Checks the header, then either acts on the command here or passes it to Debug_ReplyToCommand.
// The length field must equal the received size exactly. Errors just set dropRequested, since the
// caller is still working with the connection. Commands 3, 4, 6, 9, 14 and 20 send no reply; their
// effect shows in a later status.
void ProcessDebugPacket(qpSocket* connection, std::vector<uint8_t>& reply, const uint8_t* packet, size_t length) {
    DebugRequestHeader header{};
    if (length < sizeof(header)) {
        ErrorConsole().Output("Debugger: packet header malformed, closing the connection\n");
        connection->dropRequested = true;
        return;
    }
    std::memcpy(&header, packet, sizeof(header));
    const int32_t command = int32_t(header.command);
    if (header.magic != kDebugMagic || header.size != 44 || header.length != length) {
        ErrorConsole().Output("Debugger: packet header malformed, closing the connection\n");
        connection->dropRequested = true;
        return;
    }
    DebuggerState& state = Debug_State();
    reply.clear();
    switch (command) {
        case 2: {
            DebugWriter out(reply);
            BeginReply(out, 2);
            Debug_WriteGameData(out);
            EndReply(out);
            Send(connection, reply);
            break;
        }
        case 3:
            Profiler::SetPaused(true);
            state.paused = true;
            VMDebug_StepState().debugData = nullptr;
            VMDebug_StepState().line = -1;
            break;
        case 4:
            Resume();
            break;
        case 6: {
            DebugReader in(packet, length, 16);
            const int32_t mode = in.S32();
            if (!in.Ok() || mode < 0 || mode > 2) {
                ErrorConsole().Output("Debugger: step mode missing or unknown, closing the connection\n");
                connection->dropRequested = true;
                return;
            }
            VMDebug_BeginStep(mode);
            // Cleared directly rather than through Resume, which would drop the step's line and
            // source, unpause the profiler and raise the window for each single step.
            // Debug_PauseLoop then finds the step mode and returns true.
            state.paused = false;
            break;
        }
        case 9:
            Debug_SetBreakpoints(connection, packet, length);
            break;
        case 14:
            // The breakpoints are taken out of the bytecode before the restart, and the flag has
            // Debug_RepatchAfterRestart write them back once. A paused game is resumed so that it
            // can get to the room request.
            state.repatchAfterRestart = true;
            VMDebug_UnpatchBreakpoints();
            Run_RoomRequest() = kRoomRequestRestart;
            if (Format2()) Debug_QueueOutput(2, "Game restarted");
            if (state.paused) Resume();
            break;
        case 15: {
            DebugWriter out(reply);
            BeginReply(out, 15);
            out.U32(uint32_t(state.pickedInstance));
            EndReply(out);
            Send(connection, reply);
            break;
        }
        case 20:
            OutputConsole().Output("Got Debugger quit command\n");
            state.quitRequested = true;
            break;
        case 21:
            Debug_SendQPDebug(connection, reply);
            break;
        case 1: case 7: case 8: case 10: case 11: case 12: case 13: case 16: case 17: case 18: case 19:
            Debug_ReplyToCommand(connection, reply, command, packet, length);
            break;
        default:
            OutputConsole().Output("ProcessDebugPacket called with unknown command %d\n", command);
            break;
    }
}

// Runs in the scope of the code being executed, with its self, other and locals, or on the private
// instance when none is running. The result must come in as a valid value, because it is released
// first. Error mode, dialogs and step mode are changed for the run and put back at the end.
void Debug_RunEvaluate(const char*, const uint8_t* code, int32_t length, RValue& result) {
    if (g_evaluationInstance == nullptr && VM_CurrentState() == nullptr) {
        g_evaluationInstance = new CInstance(0.0f, 0.0f, 0, 0, false);
        GC_AddRoomRootSource(&EvaluationRoot);
    }
    RValue_Release(result);
    result.kind = VALUE_UNSET;
    ErrorState& errors = Error_State();
    const bool quiet = errors.quietMode;
    // With quiet errors and no dialogs, a faulty watch expression is reported to the debugger
    // instead of stopping the game with an error box.
    errors.quietMode = true;
    RunnerSettings& settings = Runner_Settings();
    const bool dialogs = settings.errorDialogs;
    settings.errorDialogs = false;
    // Cleared so that an error from before is not taken for a failure of this expression.
    VM_ErrorOccurred() = false;
    VMExecState* current = VM_CurrentState();
    QPObjectBase* self = current != nullptr ? current->self : g_evaluationInstance;
    QPObjectBase* other = current != nullptr ? current->other : g_evaluationInstance;
    QPObjectBase* locals = current != nullptr ? current->locals : nullptr;
    VMStepState& step = VMDebug_StepState();
    const int32_t mode = step.mode;
    // Without this a step under way would stop inside the evaluated code. The counter does the
    // same for breakpoints, through PauseLoopHook.
    step.mode = -1;
    ++Debug_State().evaluating;
    const bool ran = VM_Evaluate(code, length, self, other, locals, &result, kEvaluationBudget);
    --Debug_State().evaluating;
    step.mode = mode;
    if (!ran || VM_ErrorOccurred() || errors.quietErrorFlag) {
        const char* why = Code_LastErrorText();
        ErrorConsole().Output("Debugger: evaluation failed: %s\n", why != nullptr && why[0] != 0 ? why : "an error");
        RValue_Release(result);
        RValue_AssignText(result, "Unable to evaluate");
        // Left set on purpose for the caller: ConditionHook reads it after the evaluation and
        // stops at the breakpoint.
        VM_ErrorOccurred() = true;
    }
    errors.quietErrorFlag = false;
    errors.quietMode = quiet;
    settings.errorDialogs = dialogs;
}

// A condition block has no packet header, so reading starts at its first byte. True means only
// that the block could be read and was run; whether the run failed has to be taken from
// VM_ErrorOccurred.
bool Debug_EvaluateRequest(RValue& result, const uint8_t* condition, size_t length) {
    DebugReader in(condition, length);
    EvaluationBlock block;
    if (!ReadEvaluationBlock(in, true, block)) {
        VM_ErrorOccurred() = true;
        return false;
    }
    Evaluate(block, result);
    return true;
}

void Debug_ForgetBreakpointConditions() {
    // The table is emptied first because its entries point into the vectors freed on the next
    // line.
    VMDebug_ClearBreakpoints();
    g_conditions.clear();
}

void Debug_FreeEvaluationInstance() {
    if (g_evaluationInstance == nullptr) return;
    GC_RemoveRoomRootSource(&EvaluationRoot);
    g_evaluationInstance = nullptr;  // the collector owns it
}
