#pragma once
// Damage put into a closed tree store through its indexed files, as a flipped byte or a lost
// write leaves it: a record under a name key of our choosing, with no id key of its own.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/store/isam/IndexedStore.h"
#include "src/store/tree/TreeKeys.h"

enum class Planted {
    Whole,  // the bytes as given
    Freed,  // the record's slot freed afterwards: only its key is left
};

inline void PlantRecord(const std::string& path, std::span<const uint8_t> record, int32_t parent,
                        char type, std::string_view name, Planted how = Planted::Whole) {
    isam::IndexedStore files;
    ASSERT_EQ(files.Open(path, isam::OpenMode::ReadWrite, tree::BuildIndexKey), isam::Status::Ok);
    isam::RecordPos position = 0;
    ASSERT_EQ(files.NewRecord(static_cast<uint32_t>(record.size()), position), isam::Status::Ok);
    ASSERT_EQ(files.WriteRecord(position, record), isam::Status::Ok);
    ASSERT_EQ(files.AddKey(tree::kNameMember, tree::MakeNameKey(parent, type, name), position),
              isam::Status::Ok);
    if (how == Planted::Freed) {
        ASSERT_EQ(files.ReleaseRecord(position), isam::Status::Ok);
    }
    ASSERT_EQ(files.Close(), isam::Status::Ok);
}

// A key record under `parent` that claims the id `ownId`, which another key already has.
inline std::vector<uint8_t> KeyRecordClaiming(int32_t parent, std::string_view name,
                                              int32_t ownId) {
    uint8_t id[4];
    tree::PutInt32(id, ownId);
    return tree::BuildRecord(tree::kKeyType, parent, name, id);
}
