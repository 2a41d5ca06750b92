#pragma once
// Base of every place that report messages are written to. Each destination keeps a table of the
// topics it accepts; the router offers it every message and it decides by topic.

#include <cstdint>

#include "YUtils/YArray.h"
#include "YUtils/YReportMessageParams.h"

class YReportMessageDestination {
  public:
    struct TopicEntry {
        int32_t topic = 0;
        char name[32] = {};  // at most 31 characters and the terminator
    };

    YReportMessageDestination();
    virtual ~YReportMessageDestination();
    YReportMessageDestination(const YReportMessageDestination&) = delete;
    YReportMessageDestination& operator=(const YReportMessageDestination&) = delete;

    // Writes the message when it is accepted. A destination that keeps the message beyond the
    // call must AddRef it.
    virtual void Report(IReportMessageParams& message) = 0;

    // Appends an entry (no duplicate check); a name longer than 31 characters is cut there.
    void AddTopic(int32_t topic, const char* name);
    bool HasTopic(int32_t topic) const;
    // The name of the first entry with the topic, or "Unknown".
    const char* GetTopicName(int32_t topic) const;
    // Empties the table and frees its storage.
    void RemoveAllTopics();

  private:
    YArray<TopicEntry> topics_;
};
