#pragma once
// A failed connect told in words, with the host (and port) it concerns: the numbers of the
// result code alone do not say which name or port was wrong.

#include <cstdint>
#include <string>
#include <string_view>

// The line for a connect that ended with `status` towards `host` and `port`: in words for a
// missing name and a refused port, else in the code's own text; empty for a cancel and for a
// failure that was told already.
std::string DescribeConnectFailure(uint32_t status, std::string_view host, uint16_t port);
