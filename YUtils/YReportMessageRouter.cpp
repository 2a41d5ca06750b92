/*
 * Holds the process's router pointer and each router's list of destinations. Both are borrowed
 * pointers, so a destination has to be removed before it is destroyed.
 */
#include "YUtils/YReportMessageRouter.h"

#include <atomic>

namespace {
constinit std::atomic<YReportMessageRouter*> gRouter{nullptr};
}  // namespace

YReportMessageRouter* GetReportMessageRouter() {
    return gRouter.load();
}

void YSetReportMessageRouter(YReportMessageRouter* router) {
    gRouter.store(router);
}

YReportMessageRouter::YReportMessageRouter() : destinations_(5, 2, 0) {}

YReportMessageRouter::~YReportMessageRouter() = default;

void YReportMessageRouter::AddDestination(YReportMessageDestination* destination) {
    // A null entry would end every later Route at that point.
    if (destination != nullptr) {
        destinations_.Add(destination);
    }
}

void YReportMessageRouter::RemoveDestination(YReportMessageDestination* destination) {
    // Going backwards keeps the indexes still to be visited valid when RemoveAt closes the gap.
    // With A, A, B, removing A takes index 1, then index 0.
    for (int i = destinations_.GetCount() - 1; i >= 0; --i) {
        if (destinations_[i] == destination) {
            destinations_.RemoveAt(i);
        }
    }
}

YReportMessageDestination* YReportMessageRouter::GetDestination(int index) {
    // The null past the end lets a caller walk the list by index without asking for the count.
    if (index < 0 || index >= destinations_.GetCount()) {
        return nullptr;
    }
    return destinations_[index];
}

int YReportMessageRouter::GetDestinationCount() {
    return destinations_.GetCount();
}

void YReportMessageRouter::RemoveAllDestinations() {
    destinations_.RemoveAll();
}
