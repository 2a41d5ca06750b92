#include "src/operations/compare/CompareOperation.h"

bool CompareOperation::CreateHelperWindow() {
    helper_ = CompareHelperWnd::Create(this);
    return helper_ != nullptr;
}
