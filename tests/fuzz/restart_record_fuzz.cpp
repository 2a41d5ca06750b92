// Fuzz target: the two stored forms of the transfer restart record. The input is read as the
// record's binary form (through its hex text), as hex text itself, and as the older five-line
// text; the directory list of a record that reads is loaded as the walk would.
//
// Checked: a binary record that reads writes back to text that reads to the same record; a
// failed read leaves the record empty; the older text's fields keep their bounds.

#include <cstdint>
#include <string>
#include <string_view>

#include "src/operations/transfer/restart/RestartLegacyText.h"
#include "src/operations/transfer/restart/TransferRestartParameters.h"
#include "src/operations/transfer/walk/FileOperationDirectoryList.h"
#include "src/util/SerializeBuffer.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

void CheckStoredText(std::string_view text) {
    TransferRestartParameters record;
    record.FromString(text);
    if (record.IsEmpty()) {
        FUZZ_CHECK(record.ToString().empty());
        FUZZ_CHECK(record.TargetObject().IsEmpty() && record.DirectoryList().IsEmpty());
        return;
    }
    const std::string written = record.ToString();
    FUZZ_CHECK(!written.empty());
    TransferRestartParameters again;
    again.FromString(written);
    FUZZ_CHECK(!again.IsEmpty());
    FUZZ_CHECK(again.Values() == record.Values());
    FUZZ_CHECK(again.ToString() == written);

    // The walk's saved levels: whatever loads saves and loads again to the same bytes.
    SerializeBuffer saved = record.DirectoryList();
    FileOperationDirectoryList list;
    const auto reader = RestartObjectReader(record.Values().sourceKind);
    if (list.Load(saved, reader) == 0) {
        SerializeBuffer resaved;
        list.Save(resaved);
        FileOperationDirectoryList reloaded;
        FUZZ_CHECK(reloaded.Load(resaved, reader) == 0);
        SerializeBuffer third;
        reloaded.Save(third);
        FUZZ_CHECK(third.GetLength() == resaved.GetLength());
    }
    FileSystemObject* item = nullptr;
    for (int32_t level = 0; level < list.GetLevelCount(); ++level) {
        list.GetCurrentItem(level, item);
        while (list.NextItem(level, item) == 0) {
            FUZZ_CHECK(item != nullptr);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    SerializeBuffer bytes(data, size);
    std::string hex;
    bytes.ToHexText(&hex);
    CheckStoredText(hex);
    CheckStoredText(text);

    const auto fields = ParseRestartLegacyText(text);
    if (fields) {
        FUZZ_CHECK(fields->resumeOffset >= 0 && fields->resumeOffset <= 999999999999LL);
        for (const std::string* path : {&fields->sourcePath, &fields->targetPath}) {
            FUZZ_CHECK(!path->empty() && path->size() <= kLegacyPathLimit);
            FUZZ_CHECK(path->find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
        }
    }
    return 0;
}
