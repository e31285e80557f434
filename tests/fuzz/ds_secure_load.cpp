// Fuzzes loading a secure map text from a buffer, as ds_map_secure_load_buffer does.
//
// Each input is tried twice: as it stands (so the header check meets every kind of text) and behind
// this machine's header (so the base64 and JSON body is reached). A load gives -1 or a map, which is
// destroyed again.
#include <cstdint>
#include <string>
#include <vector>

#include "collections/collections_entry.h"
#include "core/runtime/script_error.h"
#include "files/buffer.h"
#include "files/buffer_table.h"
#include "files/ds_secure.h"
#include "platform/os/machine_id.h"

namespace {

void IgnoreError(const char*) {}

void Load(const std::vector<uint8_t>& bytes) {
    const int32_t index = Buffer_Create(int32_t(bytes.size() > 0 ? bytes.size() : 1), buffer_fixed, 1);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return;
    buffer->WriteBlock(bytes.data(), int32_t(bytes.size()), 1);
    buffer->Seek(0, 0);
    const int32_t map = DsSecure_LoadBuffer(index);
    if (map >= 0) DsMap_Destroy(map);
    Buffer_Delete(index);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string header = [] {
        Error_SetHandler(&IgnoreError);
        OS_SetMachineGuidForTest("{0F0F0F0F-1234-5678-9ABC-DEF012345678}");
        return DsSecure_BuildHeader();
    }();
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    Load(bytes);
    bytes.insert(bytes.begin(), header.begin(), header.end());
    Load(bytes);
    return 0;
}
