/*
 * Keeps the table of topics by which a destination can accept or refuse a message. Both lookups
 * scan from the front, so of two entries with one topic the earlier supplies the name.
 */
#include "YUtils/YReportMessageDestination.h"

#include <cstring>

YReportMessageDestination::YReportMessageDestination() : topics_(10, 2, 0) {}

YReportMessageDestination::~YReportMessageDestination() = default;

void YReportMessageDestination::AddTopic(int32_t topic, const char* name) {
    TopicEntry entry;
    entry.topic = topic;
    if (name != nullptr) {
        // A null name leaves the entry's name empty, and GetTopicName then gives "" for that
        // topic.
        const std::size_t length = strnlen(name, sizeof entry.name - 1);
        std::memcpy(entry.name, name, length);
        entry.name[length] = '\0';
    }
    topics_.Add(entry);
}

bool YReportMessageDestination::HasTopic(int32_t topic) const {
    for (const TopicEntry& entry : topics_) {
        if (entry.topic == topic) {
            return true;
        }
    }
    return false;
}

const char* YReportMessageDestination::GetTopicName(int32_t topic) const {
    for (const TopicEntry& entry : topics_) {
        if (entry.topic == topic) {
            return entry.name;
        }
    }
    return "Unknown";
}

void YReportMessageDestination::RemoveAllTopics() {
    topics_.RemoveAll();
}
