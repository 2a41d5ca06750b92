/*
 * Sets values one by one and notes beforehand what each replaced, so that a failed series can be
 * taken back. Set reads the old value, writes the new one and keeps the note once the write
 * succeeded; Restore replays the notes backwards and forgets them.
 */
#include "src/store/session/ValueUndo.h"

namespace {

constexpr char kIntType = 'I';
constexpr char kStringType = 'S';

bool SetValue(CTCTreeRegistryKey& key, std::string_view name, const SessionValues::Value& value) {
    if (const auto* number = std::get_if<int32_t>(&value)) {
        return key.SetIntValue(name, *number);
    }
    return key.SetStringValue(name, std::get<std::string>(value));
}

}  // namespace

bool ValueUndo::Set(CTCTreeRegistryKey& key, std::string_view name,
                    const SessionValues::Value& value) {
    // Read through a copy: a value found absent marks the handle it was asked on.
    CTCTreeRegistryKey probe = key;
    Before before{key, std::string(name), kIntType, std::nullopt};
    if (std::holds_alternative<int32_t>(value)) {
        int32_t number = 0;
        if (probe.GetIntValue(name, number)) {
            before.value = number;
        }
    } else {
        before.type = kStringType;
        std::string text;
        if (probe.GetStringValue(name, text)) {
            before.value = std::move(text);
        }
    }
    if (!SetValue(key, name, value)) {
        return false;
    }
    done_.push_back(std::move(before));
    return true;
}

void ValueUndo::Restore() {
    // Backwards matters when one value was set twice: set from 1 to 2 and then to 3, it goes back
    // to 2 and then to 1.
    for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
        if (it->value) {
            SetValue(it->key, it->name, *it->value);
        } else {
            it->key.DeleteValue(it->name, it->type);
        }
    }
    done_.clear();
}
