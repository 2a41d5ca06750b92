/*
 * Reads a regular file in chunks, up to a byte limit, and tells whether that was all of it.
 */
#include "src/store/import/BoundedFileRead.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

bool ReadFileUpTo(const std::string& path, std::size_t limit, std::string& data, bool& whole) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    data.clear();
    std::vector<char> chunk(std::min<std::size_t>(limit, 64 * 1024));
    while (data.size() < limit && in) {
        in.read(chunk.data(),
                static_cast<std::streamsize>(std::min(chunk.size(), limit - data.size())));
        // The final short read sets the stream's fail state, yet gcount still gives its bytes.
        data.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        return false;
    }
    // With limit 10, a 10-byte file is whole and an 11-byte one is not.
    whole = in.peek() == std::ifstream::traits_type::eof();
    return !in.bad();
}
