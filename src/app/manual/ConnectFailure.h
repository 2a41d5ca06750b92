#pragma once
// A failed connect told in words, with the host (and port) it concerns: the numbers of the
// result code alone do not say which name or port was wrong.

#include <cstdint>
#include <string>
#include <string_view>

// The line for a connect that ended with `status` towards `host` and `port`; empty for codes
// that need no more than their own text.
std::string DescribeConnectFailure(uint32_t status, std::string_view host, uint16_t port);
