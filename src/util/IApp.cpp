/*
 * Holds one process-wide application pointer without owning it; registering again replaces it.
 */
#include "src/util/IApp.h"

namespace {
IApp* g_app = nullptr;
}

IApp* GetAppInterface() { return g_app; }
void SetAppInterface(IApp* app) { g_app = app; }
