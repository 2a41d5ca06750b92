/*
 * Loads a protocol table from a directory, lists its entries by index and looks up the given
 * names. It returns 2 for bad usage, 1 when loading fails and 0 otherwise, whatever the lookups
 * find.
 */
#include "ProtocolCheck.h"

#include <cstdio>
#include <string>

#include "src/connection/session/ProtocolTable.h"

int RunProtocolCheck(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "conndrive protocols APPDIR [--accept-all] NAME...\n");
        return 2;
    }
    const std::string appDirectory = argv[2];
    int first = 3;
    ProtocolTable::AcceptLibrary accept = IsAcceptedProtocolLibrary;
    // The flag counts only directly after APPDIR; further along it is looked up as a NAME.
    if (argc > 3 && std::string(argv[3]) == "--accept-all") {
        accept = [](const std::string&) { return true; };
        first = 4;
    }
    ProtocolTable table;
    if (!table.Load(appDirectory, accept)) {
        std::printf("load failed\n");
        return 1;
    }
    std::printf("count %zu\n", table.GetCount());
    std::string name;
    for (int i = 0; table.GetProtocolName(i, name); ++i) {
        std::printf("entry %d %s\n", i, name.c_str());
    }
    for (int i = first; i < argc; ++i) {
        std::printf("find %s %d\n", argv[i], table.FindProtocol(argv[i]));
    }
    return 0;
}
