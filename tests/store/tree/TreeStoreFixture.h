#pragma once
// A tree store in a temporary folder for one test, and raw access to its files through the
// indexed-file layer for checking what is stored byte for byte.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/store/isam/IndexedStore.h"
#include "src/store/tree/CTCTreeRegistry.h"
#include "src/store/tree/CTCTreeRegistryEnumerator.h"
#include "src/store/tree/TreeKeys.h"

// The names an enumeration of that type gives, in order.
inline std::vector<std::string> Names(const CTCTreeRegistryKey& key, char type) {
    std::vector<std::string> names;
    CTCTreeRegistryEnumerator children(key, type);
    std::string name;
    while (children.Next(name)) {
        names.push_back(name);
    }
    return names;
}

class TreeStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "treetest.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = (dir_ / "store").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The raw record behind a name key and the key itself, read with the store closed.
    struct Raw {
        bool found = false;
        std::vector<uint8_t> record;
    };
    Raw ReadRaw(std::span<const uint8_t> key, std::size_t member) {
        isam::IndexedStore files;
        Raw raw;
        if (files.Open(path_, isam::OpenMode::ReadOnly, tree::BuildIndexKey) != isam::Status::Ok) {
            ADD_FAILURE() << "the store's files do not open";
            return raw;
        }
        isam::RecordPos position = 0;
        if (files.FindEqual(member, key, position) == isam::Status::Ok) {
            raw.found = files.ReadRecord(position, raw.record) == isam::Status::Ok;
        }
        return raw;
    }
    Raw ReadByName(int32_t parent, char type, std::string_view name) {
        return ReadRaw(tree::MakeNameKey(parent, type, name), tree::kNameMember);
    }
    // Every name key of the children of a parent, in index order.
    std::vector<std::vector<uint8_t>> ChildKeys(int32_t parent) {
        isam::IndexedStore files;
        std::vector<std::vector<uint8_t>> keys;
        if (files.Open(path_, isam::OpenMode::ReadOnly, tree::BuildIndexKey) != isam::Status::Ok) {
            ADD_FAILURE() << "the store's files do not open";
            return keys;
        }
        std::vector<uint8_t> scan(tree::kNameKeyLength, 0);
        const auto start = tree::MakeIdKey(parent);
        std::copy(start.begin(), start.end(), scan.begin());
        for (;;) {
            std::vector<uint8_t> found;
            isam::RecordPos position = 0;
            if (files.FindNextGreater(tree::kNameMember, scan, found, position) !=
                    isam::Status::Ok ||
                !std::equal(start.begin(), start.end(), found.begin())) {
                return keys;
            }
            keys.push_back(found);
            scan = found;
        }
    }

    std::filesystem::path dir_;
    std::string path_;
};
