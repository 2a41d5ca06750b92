// Fuzz target: the saved form of a local item as it comes back from a restart record, read both
// bare and through the record reader.
//
// Checked: whatever decodes is a normal absolute path that encodes back to the very same bytes;
// the record reader accepts exactly what the decoder accepts.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/operations/local/LocalItemPath.h"
#include "src/operations/local/ShellFileObject.h"
#include "src/util/SerializeBuffer.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path;
    const bool decoded = DecodeLocalItemPath(data, size, path);
    if (decoded) {
        std::string normal;
        FUZZ_CHECK(NormalizeLocalItemPath(path, "", normal) && normal == path);
        std::vector<uint8_t> bytes;
        FUZZ_CHECK(EncodeLocalItemPath(path, bytes));
        FUZZ_CHECK(bytes == std::vector<uint8_t>(data, data + size));
    } else {
        FUZZ_CHECK(path.empty());
    }

    SerializeBuffer buffer;
    buffer.WriteBytes(data, size);
    std::unique_ptr<ShellFileObject> item;
    const uint32_t result = LoadShellFileObject(buffer, &item);
    FUZZ_CHECK((result == 0) == (decoded || size == 0));
    FUZZ_CHECK((item != nullptr) == decoded);
    if (item) {
        FUZZ_CHECK(item->GetIDList() == path);
    }
    // The raw bytes as a record: never read past them.
    SerializeBuffer raw(data, size);
    ReadShellFileObject(raw);
    return 0;
}
