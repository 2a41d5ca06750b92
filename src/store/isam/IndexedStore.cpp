// Placeholder until the indexed files are filled in: every call answers CannotOpen.
#include "src/store/isam/IndexedStore.h"

namespace isam {

struct IndexedStore::Impl {};

IndexedStore::IndexedStore() = default;
IndexedStore::~IndexedStore() = default;

Status IndexedStore::Create(const std::string&, KeyBuilder) {
    return Status::CannotOpen;
}
Status IndexedStore::Open(const std::string&, OpenMode, KeyBuilder) {
    return Status::CannotOpen;
}
Status IndexedStore::Close() {
    return Status::Ok;
}
bool IndexedStore::IsOpen() const {
    return false;
}
int IndexedStore::SystemError() const {
    return 0;
}
Status IndexedStore::NewRecord(std::uint32_t, RecordPos&) {
    return Status::CannotOpen;
}
Status IndexedStore::WriteRecord(RecordPos, std::span<const std::uint8_t>) {
    return Status::CannotOpen;
}
Status IndexedStore::ReadRecord(RecordPos, std::vector<std::uint8_t>&) {
    return Status::CannotOpen;
}
Status IndexedStore::RecordLength(RecordPos, std::uint32_t&) {
    return Status::CannotOpen;
}
Status IndexedStore::ReleaseRecord(RecordPos) {
    return Status::CannotOpen;
}
Status IndexedStore::AddKey(std::size_t, std::span<const std::uint8_t>, RecordPos) {
    return Status::CannotOpen;
}
Status IndexedStore::DeleteKey(std::size_t, std::span<const std::uint8_t>) {
    return Status::CannotOpen;
}
Status IndexedStore::FindEqual(std::size_t, std::span<const std::uint8_t>, RecordPos&) const {
    return Status::CannotOpen;
}
Status IndexedStore::FindNextGreater(std::size_t, std::span<const std::uint8_t>,
                                     std::vector<std::uint8_t>&, RecordPos&) const {
    return Status::CannotOpen;
}

Status DeleteStore(const std::string&) {
    return Status::CannotOpen;
}

}  // namespace isam
