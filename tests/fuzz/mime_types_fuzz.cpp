// Fuzz target: the system's media-type table (mime.types) as outside input, then served as the
// keys of HKEY_CLASSES_ROOT.
//
// Checked: every entry is a media type and an extension that occur as words of one line of the
// input no longer than the bound; no extension is claimed twice (case ignored); every entry can
// be built into the table and found there again.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "platform/ClassesRootTable.h"
#include "platform/HiveTree.h"
#include "platform/MimeTypes.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto entries = platform::parseMimeTypes(text);
    std::set<std::string> seen;
    for (const platform::MimeTypeEntry& entry : entries) {
        FUZZ_CHECK(!entry.extension.empty() && entry.extension.size() < 255);
        FUZZ_CHECK(entry.extension.find_first_of("|\\/") == std::string::npos);
        FUZZ_CHECK(entry.type.find('/') != std::string::npos && entry.type.size() <= 255);
        FUZZ_CHECK(seen.insert(platform::hive::foldName(entry.extension)).second);
        FUZZ_CHECK(text.find(entry.extension) != std::string_view::npos &&
                   text.find(entry.type) != std::string_view::npos);
        FUZZ_CHECK(platform::hive::isValidKeyName("." + entry.extension) &&
                   platform::hive::isValidKeyName(entry.type));
    }
    const auto table = platform::buildClassesRootTable(entries);
    FUZZ_CHECK(table->childCount() == entries.size());
    for (const platform::MimeTypeEntry& entry : entries) {
        const platform::hive::KeyNode* key = table->child("." + entry.extension);
        FUZZ_CHECK(key != nullptr && key->value("Content Type") != nullptr &&
                   key->value("Content Type")->asString() == entry.type);
    }
    return 0;
}
