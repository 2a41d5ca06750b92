#pragma once
// The router that offers every report message to the registered destinations, and the accessor
// through which the library reaches the process's one router.

#include "YUtils/YArray.h"
#include "YUtils/YReportMessageDestination.h"
#include "YUtils/YReportMessageParams.h"

class YReportMessageRouter {
  public:
    YReportMessageRouter();
    virtual ~YReportMessageRouter();
    YReportMessageRouter(const YReportMessageRouter&) = delete;
    YReportMessageRouter& operator=(const YReportMessageRouter&) = delete;

    // Appends; the same destination may be added twice. The router never owns a destination;
    // a null one is ignored.
    virtual void AddDestination(YReportMessageDestination* destination);
    // Removes every occurrence.
    virtual void RemoveDestination(YReportMessageDestination* destination);
    // Null when the index is negative or not below the count.
    virtual YReportMessageDestination* GetDestination(int index);
    virtual int GetDestinationCount();
    // Empties the list and frees its storage.
    virtual void RemoveAllDestinations();
    virtual void Route(IReportMessageParams& message) = 0;

  private:
    YArray<YReportMessageDestination*> destinations_;
};

// The process's router; null until one is installed. The router must outlive every report.
YReportMessageRouter* GetReportMessageRouter();
void YSetReportMessageRouter(YReportMessageRouter* router);
