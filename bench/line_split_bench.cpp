// Line splitting of a 10 MB control stream (replies and listing lines, CR LF ends, a few CR NUL
// pairs), fed in chunks the size of one segment, one 16 KiB read and one 128 KiB read.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "src/connection/net/TelnetSplitLines.h"

namespace {

// Repeats the samples in turn until the stream holds at least 10,000,000 bytes. Only whole samples
// are added, so it ends with a complete line.
std::string ControlStream() {
    // The NUL in the last sample is appended separately, because a string built from a plain
    // literal would stop at it.
    const std::string samples[] = {
        "150 Opening ASCII mode data connection for file list\r\n",
        "-rw-r--r--   1 ftp      ftp        104857 Jan 12 09:30 release-notes.txt\r\n",
        "drwxr-xr-x   2 ftp      ftp          4096 Dec  1  2023 pub\r\n",
        "226-Transfer complete.\r\n",
        "226 Closing data connection; 12 files, 1048576 bytes\r\n",
        "211-Features:\r\n MDTM\r\n REST STREAM\r\n SIZE\r\n211 End\r\n",
        std::string("200 Bare carriage return: a\r").append(1, '\0').append("b kept\r\n"),
    };
    std::string stream;
    // The spare 128 bytes take the last sample's overshoot; each sample is shorter than that, so
    // the string never has to grow.
    stream.reserve(10'000'000 + 128);
    for (size_t i = 0; stream.size() < 10'000'000; ++i) {
        stream += samples[i % (sizeof samples / sizeof samples[0])];
    }
    return stream;
}

void BM_TelnetSplitLines(benchmark::State& state) {
    // Static, so the stream is built once, before the timed loop, and serves all chunk sizes.
    static const std::string stream = ControlStream();
    const auto chunk = static_cast<size_t>(state.range(0));
    std::vector<QualifiedString> lines;
    size_t total = 0;
    for (auto _ : state) {
        // Lives for one pass over the stream, so a line cut by a chunk's end can continue in the
        // next chunk, while every pass starts afresh.
        TelnetPartialLine partial;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            // Starts at 0 for every chunk and is added to the total after the call.
            size_t index = 0;
            const size_t length = std::min(chunk, stream.size() - at);
            TelnetSplitLines(stream.data() + at, length, lines, index, partial);
            total += index;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(stream.size()));
    // The total runs over all iterations, so dividing gives the count for a single pass.
    state.counters["lines"] = static_cast<double>(total) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_TelnetSplitLines)->Arg(1460)->Arg(16384)->Arg(131072)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
