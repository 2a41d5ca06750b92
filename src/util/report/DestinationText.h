#pragma once
// Message texts keep CR LF line ends; the console and the log file get LF, as Linux expects. A
// CR left alone is no line end: the destinations show it escaped.

#include <string>
#include <string_view>

inline std::string ToLfLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}
