/*
 * Replaces the helper target, stopping both timers before the old one goes.
 */
#include "src/operations/compare/CompareOperation.h"

bool CompareOperation::CreateHelperWindow() {
    tickTimer_.stop();
    promptTimer_.stop();
    helper_ = CompareHelperWnd::Create(this);
    return helper_ != nullptr;
}
