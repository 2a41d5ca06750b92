/*
 * Writes an item as one nested block of encoded path bytes and reads it back. Looked-up attributes
 * and find data are not saved, so a loaded item starts with nothing known and asks the disk anew.
 */
#include <vector>

#include "src/operations/local/LocalItemPath.h"
#include "src/operations/local/ShellFileObject.h"
#include "src/util/SerializeBuffer.h"

namespace {

constexpr uint32_t kInvalidParameter = 87;

}  // namespace

void ShellFileObject::Save(SerializeBuffer& buffer) const {
    // The block is the saved path itself; a path that cannot be recorded leaves it empty.
    std::vector<uint8_t> bytes;
    EncodeLocalItemPath(path_, bytes);
    buffer.WriteBytes(bytes.data(), bytes.size());
}

uint32_t LoadShellFileObject(SerializeBuffer& buffer, std::unique_ptr<ShellFileObject>* out) {
    if (out == nullptr) {
        return kInvalidParameter;
    }
    // Cleared before anything is read, so each later failure leaves the caller with null rather
    // than an older object.
    out->reset();
    SerializeBuffer record;
    if (uint32_t result = buffer.ReadBuffer(&record); result != 0) {
        return result;
    }
    // An empty block is what Save writes for a path it could not record, so it is success without
    // an object.
    if (record.IsEmpty()) {
        return 0;
    }
    const uint8_t* data = nullptr;
    std::size_t length = 0;
    record.GetData(&data, &length);
    std::string path;
    if (!DecodeLocalItemPath(data, length, path)) {
        return kSerializeInvalidData;
    }
    *out = std::make_unique<ShellFileObject>(std::move(path));
    return 0;
}

std::unique_ptr<FileSystemObject> ReadShellFileObject(SerializeBuffer& buffer) {
    std::unique_ptr<ShellFileObject> item;
    if (LoadShellFileObject(buffer, &item) != 0) {
        return nullptr;
    }
    return item;
}
