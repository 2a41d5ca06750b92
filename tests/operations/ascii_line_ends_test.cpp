/*
 * Pushes whole strings through the two line-end converters in small pieces and compares the joined
 * output with the expected text. A converter carries state from one chunk to the next, so each
 * helper call makes a fresh one. Only the download direction ends with a Flush.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/operations/transfer/local/AsciiLineEnds.h"

namespace {

// Feeds the text in chunks of every size, so CR LF pairs cut at a boundary are covered.
std::string ToLocal(const std::string& text, size_t chunk) {
    AsciiToLocal conv;
    std::string result;
    // One char of room beyond the chunk: a CR held back from the previous chunk can come out ahead
    // of a full one.
    std::vector<char> out(chunk + 1);
    for (size_t at = 0; at < text.size(); at += chunk) {
        const size_t n = std::min(chunk, text.size() - at);
        result.append(out.data(), conv.Convert(text.data() + at, n, out.data()));
    }
    // A final CR is still held, waiting for an LF; without this, "ends with cr\r" would lose it.
    result.append(out.data(), conv.Flush(out.data()));
    return result;
}

std::string ToNetwork(const std::string& text, size_t chunk) {
    AsciiToNetwork conv;
    std::string result;
    // Worst case is all LFs: 4 bytes in, 8 out.
    std::vector<char> out(2 * chunk);
    for (size_t at = 0; at < text.size(); at += chunk) {
        const size_t n = std::min(chunk, text.size() - at);
        result.append(out.data(), conv.Convert(text.data() + at, n, out.data()));
    }
    return result;
}

TEST(AsciiLineEndsTest, ConvertsWhateverTheChunking) {
    struct Case {
        std::string network;
        std::string local;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},       {"\r\n\r\n", "\n\n"},
        {"lone\rcr\r\n", "lone\rcr\n"}, {"ends with cr\r", "ends with cr\r"},
        {"no line end", "no line end"}, {"", ""},
    };
    for (const Case& c : cases) {
        // Size 2 cuts "a\r\nb\r\n" inside its first pair: "a\r", "\nb", "\r\n".
        for (size_t chunk = 1; chunk <= 4; ++chunk) {
            EXPECT_EQ(ToLocal(c.network, chunk), c.local) << c.network << " chunk " << chunk;
        }
    }
}

TEST(AsciiLineEndsTest, UploadAddsCROnlyWhereMissing) {
    struct Case {
        std::string local;
        std::string network;
    };
    const Case cases[] = {
        {"a\nb\n", "a\r\nb\r\n"},
        {"already\r\n", "already\r\n"},  // a CR LF split across chunks stays one pair
        {"\n\n", "\r\n\r\n"},
        {"cr\rx", "cr\rx"},
    };
    for (const Case& c : cases) {
        for (size_t chunk = 1; chunk <= 4; ++chunk) {
            EXPECT_EQ(ToNetwork(c.local, chunk), c.network) << c.local << " chunk " << chunk;
        }
    }
}

}  // namespace
