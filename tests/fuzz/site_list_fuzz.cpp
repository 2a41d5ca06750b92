// Fuzz target: the other client's binary site files. The first byte picks the file kind, the
// rest is the file. A file that reads must leave folders and sites that point only into the
// folder table, with every folder placed after its parent exactly once.

#include <cstdint>
#include <span>
#include <vector>

#include "src/store/import/CuteSiteList.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

bool ValidPlace(const CuteSiteList& list, int32_t place) {
    return place == kTargetFolder ||
           (place >= 0 && static_cast<size_t>(place) < list.folders.size() &&
            !list.folders[static_cast<size_t>(place)].isTarget);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    constexpr int kKinds[] = {kCuteTreeFile, kCuteFolderFile, kCuteSiteManagerFile};
    const int kind = kKinds[data[0] % 3];
    CuteSiteList list;
    if (ReadCuteSiteList(std::span<const uint8_t>(data + 1, size - 1), kind, list) !=
        CuteReadResult::Ok) {
        return 0;
    }
    std::vector<bool> placed(list.folders.size(), false);
    for (const int32_t index : list.creationOrder) {
        FUZZ_CHECK(ValidPlace(list, index) && index != kTargetFolder);
        const CuteFolder& folder = list.folders[static_cast<size_t>(index)];
        FUZZ_CHECK(folder.present && !placed[static_cast<size_t>(index)]);
        FUZZ_CHECK(ValidPlace(list, folder.parent));
        FUZZ_CHECK(folder.parent == kTargetFolder || placed[static_cast<size_t>(folder.parent)] ||
                   !list.folders[static_cast<size_t>(folder.parent)].present);
        placed[static_cast<size_t>(index)] = true;
    }
    for (const CuteFolder& folder : list.folders) {
        FUZZ_CHECK(ValidPlace(list, folder.parent));
    }
    for (const CuteSite& site : list.sites) {
        FUZZ_CHECK(ValidPlace(list, site.folder));
    }
    return 0;
}
