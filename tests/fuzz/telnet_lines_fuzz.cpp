// Fuzz target: control-connection bytes cut into lines. The first byte picks the chunk size, so
// lines and CR NUL pairs span chunks; a small line bound makes the cutting reachable. A line
// holding an LF, or a line or partial line beyond the bound, stops the run. The same chunks go
// through the Telnet reply decoder, which must give what it gives for the bytes in one piece and
// never more bytes than it was given.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "src/connection/net/TelnetReplyDecoder.h"
#include "src/connection/net/TelnetSplitLines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    constexpr size_t kBound = 64;
    const size_t chunk = 1 + data[0] % 32;
    const char* bytes = reinterpret_cast<const char*>(data) + 1;
    const size_t count = size - 1;
    std::vector<QualifiedString> lines;
    TelnetPartialLine partial;
    TelnetReplyDecoder chunked;
    std::string decoded;
    for (size_t at = 0; at < count; at += chunk) {
        size_t index = 0;
        const size_t length = count - at < chunk ? count - at : chunk;
        if (TelnetSplitLines(bytes + at, length, lines, index, partial, kBound) !=
            static_cast<int64_t>(length)) {
            abort();
        }
        for (size_t i = 0; i < index; ++i) {
            if (lines[i].text.size() > kBound || lines[i].text.find('\n') != std::string::npos) {
                abort();
            }
        }
        if (partial.text.size() > kBound) {
            abort();
        }
        chunked.Decode(std::string_view(bytes + at, length), decoded);
    }
    TelnetReplyDecoder whole;
    std::string once;
    whole.Decode(std::string_view(bytes, count), once);
    if (once != decoded || once.size() > count) {
        abort();
    }
    return 0;
}
