// Fuzz target: a store's two files as found on disk. Input: 4 bytes (little-endian) giving the
// length of P.dat, then P.dat, then P.idx; the first byte past the length picks the open mode.
// Whatever opens must answer every read without harm, keep its keys in order, and close.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/store/isam/IndexedStore.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

// The folder is made on the first call and shared by every later input of the process, so each run
// has to clear its own files.
const std::string& Folder() {
    static const std::string folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "brev-isam-fuzz-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, which is why the pattern is a
        // mutable string.
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        return pattern;
    }();
    return folder;
}

void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The keys of the fuzz records: member 0 from bytes 0-7, member 1 from bytes 8-255.
bool BuildKeys(std::span<const std::uint8_t> record, std::size_t member,
               std::vector<std::uint8_t>& key) {
    const std::size_t from = member == 0 ? 0 : 8;
    const std::size_t length = isam::kKeyLength[member];
    // A record too short for the member's whole key yields no key, and the caller's buffer stays
    // as it was.
    if (record.size() < from + length) {
        return false;
    }
    key.assign(record.begin() + from, record.begin() + from + length);
    return true;
}

// For each member, feeds every key found back in as the next lower bound. Keys have a fixed length
// and must strictly rise, so an index that loops back aborts here instead of running forever.
void Walk(isam::IndexedStore& store) {
    for (std::size_t member = 0; member < isam::kMemberCount; ++member) {
        std::vector<std::uint8_t> key(isam::kKeyLength[member], 0);
        std::vector<std::uint8_t> found;
        isam::RecordPos pos = 0;
        while (store.FindNextGreater(member, key, found, pos) == isam::Status::Ok) {
            FUZZ_CHECK(found.size() == key.size() && key < found);
            key = found;
            std::vector<std::uint8_t> bytes;
            const isam::Status status = store.ReadRecord(pos, bytes);
            // A damaged index may lead to a bad record or position; these are accepted answers,
            // and the walk goes on.
            FUZZ_CHECK(status == isam::Status::Ok || status == isam::Status::Damaged ||
                       status == isam::Status::BadPosition);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) {
        return 0;
    }
    // The length is clamped to what follows the 5 header bytes. With size 25 and a length of 10,
    // P.dat gets bytes 5-14 and P.idx bytes 15-24; a length of 100 becomes 20 and leaves P.idx
    // empty. The top byte is widened first because shifting it by 24 could overflow an int.
    const std::size_t datSize = std::min<std::size_t>(
        size - 5, data[0] | (data[1] << 8) | (data[2] << 16) | (std::size_t{data[3]} << 24));
    const bool writable = (data[4] & 1) != 0;
    const std::string base = Folder() + "/store";
    WriteBytes(base + ".dat", data + 5, datSize);
    WriteBytes(base + ".idx", data + 5 + datSize, size - 5 - datSize);

    isam::IndexedStore store;
    const isam::Status status = store.Open(
        base, writable ? isam::OpenMode::ReadWrite : isam::OpenMode::ReadOnly, BuildKeys);
    FUZZ_CHECK(status == isam::Status::Ok || status == isam::Status::Damaged);
    if (status == isam::Status::Ok) {
        Walk(store);
        if (writable) {
            isam::RecordPos pos = 0;
            // A refused new record is tolerated, but once a position is given, the write and the
            // read back must succeed.
            if (store.NewRecord(300, pos) == isam::Status::Ok) {
                FUZZ_CHECK(store.WriteRecord(pos, std::vector<std::uint8_t>(300, 0x41)) ==
                           isam::Status::Ok);
                std::vector<std::uint8_t> bytes;
                FUZZ_CHECK(store.ReadRecord(pos, bytes) == isam::Status::Ok && bytes.size() == 300);
            }
        }
        FUZZ_CHECK(store.Close() == isam::Status::Ok);
    }
    // Runs after a failed open too, since the next input reuses the same base path.
    isam::DeleteStore(base);
    return 0;
}
