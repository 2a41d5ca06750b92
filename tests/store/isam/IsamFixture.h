/*
 * Gives each store test a base path in a fresh temporary directory, and computes keys and records
 * from a number alone, so expected bytes can be rebuilt at any time. MakeRecord lays the keys into
 * a record and BuildKeys reads them back for the store, so both must agree on the offsets. Put
 * allocates, writes and then adds the keys; Get goes the other way, from a member 0 key to the
 * bytes.
 */
#pragma once
// A private folder per test and test records that carry their own keys: byte 0 'R', bytes 1-8
// the member 0 key, byte 9 set when bytes 10-257 hold a member 1 key, then the payload.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "src/store/isam/IndexedStore.h"

namespace isam::test {

using Bytes = std::vector<std::uint8_t>;

// The highest byte comes first, so byte order equals numeric order: 258 ends in the bytes 1, 2.
inline Bytes Key0(std::uint64_t id) {
    Bytes key(8);
    for (int i = 0; i < 8; ++i) {
        key[i] = static_cast<std::uint8_t>(id >> (8 * (7 - i)));
    }
    return key;
}

// Decimal text padded with zeros to 248 bytes. It sorts as text, not by number: name-10 comes
// before name-2.
inline Bytes Key1(std::uint64_t id) {
    Bytes key(248, 0);
    const std::string name = "name-" + std::to_string(id);
    std::copy(name.begin(), name.end(), key.begin());
    return key;
}

inline constexpr std::size_t kRecordHead = 10 + 248;

inline Bytes MakeRecord(std::uint64_t id, bool withName, const std::string& payload) {
    Bytes record(kRecordHead, 0);
    record[0] = 'R';
    const Bytes key0 = Key0(id);
    std::copy(key0.begin(), key0.end(), record.begin() + 1);
    if (withName) {
        record[9] = 1;
        const Bytes key1 = Key1(id);
        std::copy(key1.begin(), key1.end(), record.begin() + 10);
    }
    record.insert(record.end(), payload.begin(), payload.end());
    return record;
}

inline bool BuildKeys(std::span<const std::uint8_t> record, std::size_t member, Bytes& key) {
    // The size is tested first, so an empty record is not indexed. A record still all zeros, as
    // NewRecord leaves it, has no 'R' and yields no key.
    if (record.size() < kRecordHead || record[0] != 'R') {
        return false;
    }
    if (member == 0) {
        key.assign(record.begin() + 1, record.begin() + 9);
        return true;
    }
    // Any member but 0 ends up here and is treated as member 1. On false, `key` keeps its old
    // content.
    if (record[9] != 1) {
        return false;
    }
    key.assign(record.begin() + 10, record.begin() + kRecordHead);
    return true;
}

inline KeyBuilder Keys() {
    return BuildKeys;
}

// A file that cannot be opened reads as empty; no error is raised.
inline Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

class IsamTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "brev-isam-XXXXXX").string();
        // mkdtemp writes the final name over the six X's, so it needs the string's own mutable
        // buffer.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        base_ = (dir_ / "store").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path Dat() const { return base_ + ".dat"; }
    std::filesystem::path Idx() const { return base_ + ".idx"; }

    // Adds a record with its keys; returns its position.
    RecordPos Put(IndexedStore& store, std::uint64_t id, bool withName,
                  const std::string& payload) {
        const Bytes record = MakeRecord(id, withName, payload);
        RecordPos pos = 0;
        EXPECT_EQ(store.NewRecord(static_cast<std::uint32_t>(record.size()), pos), Status::Ok);
        EXPECT_EQ(store.WriteRecord(pos, record), Status::Ok);
        // Only after the record is written: the index holds positions and gets the keys from the
        // records, so the bytes must be in place by now.
        EXPECT_EQ(store.AddKey(0, Key0(id), pos), Status::Ok);
        if (withName) {
            EXPECT_EQ(store.AddKey(1, Key1(id), pos), Status::Ok);
        }
        return pos;
    }

    // The record found under member 0 key `id`, or empty when absent.
    static Bytes Get(IndexedStore& store, std::uint64_t id) {
        RecordPos pos = 0;
        if (store.FindEqual(0, Key0(id), pos) != Status::Ok) {
            return {};
        }
        Bytes bytes;
        EXPECT_EQ(store.ReadRecord(pos, bytes), Status::Ok) << id;
        return bytes;
    }

    std::filesystem::path dir_;
    std::string base_;
};

}  // namespace isam::test
