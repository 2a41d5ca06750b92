/*
 * Wraps dlopen, dlsym and dlclose and reports failures as text; a library is loaded, searched and
 * freed last, after which addresses found in it must not be used.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace platform {

namespace {

// dlerror also clears the pending error, so it is called just once here.
std::string LastError() {
    const char* text = ::dlerror();
    return text != nullptr ? text : "unknown error";
}

}  // namespace

void* loadLibrary(const std::string& name, std::string& error) {
    void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        error = LastError();
    }
    return library;
}

void* findSymbol(void* library, const std::string& name, std::string& error) {
    ::dlerror();
    void* address = ::dlsym(library, name.c_str());
    if (address == nullptr) {
        error = LastError();
    }
    return address;
}

void freeLibrary(void* library) {
    if (library != nullptr) {
        ::dlclose(library);
    }
}

}  // namespace platform
