#pragma once
// Tells the user, on stderr, about settings files left alone or not saved. The registry only
// records what happened; how the user hears of it is the front end's business.

#include <cstdio>
#include <string>

#include "platform/Registry.h"

// One plain line naming the file, without its line end.
std::string SettingsNoticeText(const platform::HiveNotice& notice);

// Whether the user is told: always, except of a save that failed where no settings file exists.
bool SettingsNoticeWorthTelling(const platform::HiveNotice& notice);

// Writes a line for every notice worth telling that the registry recorded since the last call.
void ReportSettingsNotices(std::FILE* out);
