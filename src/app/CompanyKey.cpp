/*
 * Locates the stored settings and derives the configuration folder from them. The functions chain
 * through plain strings: a company name makes a base path, the base path leads to the stored
 * database path, and that path yields its folder. No state is kept between calls.
 */
#include "src/app/CompanyKey.h"

#include "platform/Registry.h"

namespace {

constexpr size_t kMaxPathValue = 1024;

bool KeyExists(platform::RegRoot root, const std::string& path) {
    platform::RegistryKey key;
    return platform::RegistryKey::open(root, path, false, key) == platform::kRegOk;
}

}  // namespace

std::string RegistryBase(const std::string& company, const std::string& appName) {
    return "Software\\" + company + "\\" + appName;
}

std::string ChooseCompanyKey(const std::string& appName) {
    const std::string current = std::string("SOFTWARE\\") + kCurrentCompany + "\\" + appName;
    const std::string former = std::string("SOFTWARE\\") + kFormerCompany + "\\" + appName;
    for (platform::RegRoot root :
         {platform::RegRoot::LocalMachine, platform::RegRoot::CurrentUser}) {
        // Both names are tried in one hive before the next, so a former key in the machine hive
        // wins over a current one in the user's.
        if (KeyExists(root, current)) {
            return kCurrentCompany;
        }
        if (KeyExists(root, former)) {
            return kFormerCompany;
        }
    }
    return kCurrentCompany;
}

std::optional<std::string> ReadStoredDatabasePath(const std::string& registryBase) {
    platform::RegistryKey key;
    if (platform::RegistryKey::open(platform::RegRoot::CurrentUser, registryBase + "\\Global",
                                    false, key) != platform::kRegOk) {
        return std::nullopt;
    }
    std::optional<std::string> text = key.getString("Session Database Path");
    // The limit itself is excluded: 1023 bytes pass, 1024 count as unreadable.
    if (!text || text->size() >= kMaxPathValue) {
        return std::nullopt;
    }
    return text;
}

std::string ConfigurationPathFromDatabasePath(const std::string& databasePath) {
    const size_t cut = databasePath.find_last_of("/\\");
    if (cut == std::string::npos) {
        return std::string();
    }
    // A database directly under the root lives in "/", which cutting would make empty.
    if (cut == 0 && databasePath[0] == '/') {
        return "/";
    }
    // The separator goes too: "/data/x.db" gives "/data".
    return databasePath.substr(0, cut);
}
