// Fuzz target: bytes from an FTP server's control connection, cut into lines and replies, and the
// texts of those replies read by every reply parser.

#include <cstdint>
#include <string>

#include "src/connection/ftp/FTPLineSplitter.h"
#include "src/connection/ftp/FTPReplyParsers.h"
#include "src/connection/ftp/FTPReplyReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FTPLineSplitter splitter(512);
    FTPReplyReader reader;
    const auto parseAll = [](std::string_view line) {
        const std::string_view text = line.size() > 4 ? line.substr(4) : std::string_view();
        std::string path;
        sockaddr_in address{};
        int64_t bytes = 0;
        ParseSystemType(text);
        ParseQuotedPath(text, path);
        ParsePassiveAddress(line, address);
        ParseGreetingTimeZone(text);
        ParseSizeReply(line, bytes);
    };
    const auto onLine = [&](std::string_view line, bool) {
        parseAll(line);
        if (reader.Feed(line).complete) {
            const FTPReply reply = reader.TakeReply();
            parseAll(reply.LastLine());
        }
    };
    // Two reads, so lines that span reads are exercised too.
    const size_t half = size / 2;
    splitter.Split(reinterpret_cast<const char*>(data), half, onLine);
    splitter.Split(reinterpret_cast<const char*>(data) + half, size - half, onLine);
    splitter.Flush(onLine);
    return 0;
}
