#pragma once
// Loading shared libraries and finding their functions (dlopen/dlsym).

#include <string>

namespace platform {

// A loaded library, or null; the text of the last failure in error.
void* loadLibrary(const std::string& name, std::string& error);
// A function's address, or null with the failure's text in error.
void* findSymbol(void* library, const std::string& name, std::string& error);
void freeLibrary(void* library);

}  // namespace platform
