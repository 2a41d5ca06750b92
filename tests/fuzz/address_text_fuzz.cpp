// Fuzz target: "address[:port]" texts. An accepted text must format and parse back to the same
// address and port.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "YUtils/YAddressIPv4.h"
#include "YUtils/YString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    YAddressIPv4* address = new YAddressIPv4();
    if (address->Parse(text)) {
        YString formatted;
        address->ToString(formatted, true);
        YAddressIPv4* again = new YAddressIPv4();
        if (!again->Parse(std::string_view(formatted, formatted.GetLength())) ||
            !again->Equals(address) || again->GetPort() != address->GetPort()) {
            abort();
        }
        again->Release();
    }
    address->Release();
    return 0;
}
