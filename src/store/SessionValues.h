#pragma once
// The stored values of one session key as the configuration reads and writes them: the key's
// name and ids, its 'I' and 'S' values by name, and the 'S' values of its child key
// "Connection Configuration". The session database fills one from a key and writes one back;
// the configuration itself never touches the store.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct SessionValues {
    using Value = std::variant<int32_t, std::string>;

    std::string name;
    uint32_t id = 0;
    uint32_t parentId = 0;
    std::map<std::string, Value, std::less<>> values;
    // Absent when the key has no child "Connection Configuration".
    std::optional<std::map<std::string, std::string>> connectionSettings;
    // Values of the key that the database holds but could not read (damage): their defaults
    // stand in.
    std::vector<std::string> unreadable;

    // An 'I' value of that name; none when absent or of the other type.
    std::optional<int32_t> GetInt(std::string_view key) const {
        const auto found = values.find(key);
        if (found == values.end() || !std::holds_alternative<int32_t>(found->second)) {
            return std::nullopt;
        }
        return std::get<int32_t>(found->second);
    }
    std::optional<std::string> GetString(std::string_view key) const {
        const auto found = values.find(key);
        if (found == values.end() || !std::holds_alternative<std::string>(found->second)) {
            return std::nullopt;
        }
        return std::get<std::string>(found->second);
    }
    // Creates the value when absent.
    void SetInt(std::string_view key, int32_t value) { values[std::string(key)] = value; }
    void SetString(std::string_view key, std::string_view value) {
        values[std::string(key)] = std::string(value);
    }
};
