#pragma once
// The program's one report router. It is created on first use, installs itself as the router
// that the utility library reaches, and is never destroyed, so reports stay routable until the
// very end of the process (also from other objects' static destructors).

#include "YUtils/YReportMessageRouter.h"

class ReportMessageManager : public YReportMessageRouter {
  public:
    // The one instance; the first call creates and installs it and registers the program's
    // message table.
    static ReportMessageManager& Instance();

    // Offers the message to every destination, in the order they were added.
    void Route(IReportMessageParams& message) override;

  private:
    ReportMessageManager();
    ~ReportMessageManager() override = default;
};
