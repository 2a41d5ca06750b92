// MD5 and SHA-1 throughput over one buffer in memory (default 1 GiB), for comparison with
// md5sum and sha1sum reading the same amount from tmpfs (bench/digest_speed.sh).
// Usage: digest_speed [MiB]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "YUtils/Digest.h"

namespace {

void Run(const char* name, int32_t type, const std::vector<uint8_t>& data) {
    DigestContextPtr context;
    if (DigestCreate(&context, type) != 0) {
        std::fprintf(stderr, "%s: no context\n", name);
        std::exit(1);
    }
    DigestReset(*context);
    const auto start = std::chrono::steady_clock::now();
    // Fed in 1 MiB pieces, as a reader of a file would.
    constexpr size_t kPiece = 1 << 20;
    for (size_t at = 0; at < data.size(); at += kPiece) {
        DigestUpdate(*context, data.data() + at, std::min(kPiece, data.size() - at));
    }
    uint8_t digest[kDigestMaxLength];
    size_t length = sizeof digest;
    DigestFinal(*context, digest, &length);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-5s %.3f s  %.0f MiB/s  ", name, seconds,
                static_cast<double>(data.size()) / (1 << 20) / seconds);
    for (size_t i = 0; i < length; ++i) {
        std::printf("%02x", digest[i]);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    size_t mib = 1024;
    if (argc > 1) {
        mib = 0;
        for (char c : std::string_view(argv[1])) {
            if (c < '0' || c > '9' || mib > 1 << 20) {
                std::fprintf(stderr, "usage: digest_speed [MiB]\n");
                return 2;
            }
            mib = mib * 10 + static_cast<size_t>(c - '0');
        }
    }
    // The same bytes as bench/digest_speed.sh writes: a repeating 0..255 pattern.
    std::vector<uint8_t> data(mib << 20);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i);
    }
    Run("MD5", kDigestMd5, data);
    Run("SHA-1", kDigestSha1, data);
    return 0;
}
