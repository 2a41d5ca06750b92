/*
 * Checks how YBasicBuffer keeps length and capacity apart as it grows, reserves room, refuses
 * oversized requests and copies initial data.
 */
#include "YUtils/YBasicBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BasicBuffer, AppendGrowsAndReserves) {
    auto buffer = YRef<YBasicBuffer>::Adopt(new YBasicBuffer(4, true));
    EXPECT_EQ(buffer->GetCapacity(), 4u);
    EXPECT_EQ(buffer->GetLength(), 0u);
    uint8_t* at = buffer->Append("abc", 3, 0);
    EXPECT_EQ(at, buffer->GetData());
    // A null source reserves room and returns where it begins; growth takes the extra room.
    at = buffer->Append(nullptr, 5, 10);
    ASSERT_NE(at, nullptr);
    // The position is compared with a fresh GetData, as growing may move the storage.
    EXPECT_EQ(at, buffer->GetData() + 3);
    EXPECT_EQ(buffer->GetLength(), 8u);
    // The 3 bytes present plus 5 reserved make 8, and the 10 extra bring the capacity to 18.
    EXPECT_EQ(buffer->GetCapacity(), 18u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->GetData()), 3), "abc");
    EXPECT_EQ(buffer->Append(nullptr, 0xFFFFFFFFu, 1), nullptr) << "sizes that overflow fail";
    EXPECT_EQ(buffer->GetLength(), 8u);
    buffer->SetLength(1000);
    EXPECT_EQ(buffer->GetLength(), 18u) << "the length never passes the capacity";

    auto copy = YRef<YBasicBuffer>::Adopt(new YBasicBuffer("xyz", 3, false));
    EXPECT_EQ(copy->GetLength(), 3u);
    EXPECT_EQ(copy->GetCapacity(), 3u);
    EXPECT_TRUE(copy->IsUnshared());
}

}  // namespace
