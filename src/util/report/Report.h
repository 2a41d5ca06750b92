#pragma once
// Short forms of the usual report: one message code with its inserts, routed as a copy.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <variant>

using ReportInsert = std::variant<uint32_t, std::string_view>;

void ReportCode(int32_t topic, uint32_t code, std::initializer_list<ReportInsert> inserts = {});

// Reports `text` as it is, as an error at the critical topic.
void ReportCriticalError(std::string_view text);
