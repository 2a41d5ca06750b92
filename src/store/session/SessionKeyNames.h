#pragma once
// Names of the keys and values that make up the session database's tree.

inline constexpr char kRootFolderName[] = "FTP Sites";
inline constexpr char kIsFolderValue[] = "Is Folder";
inline constexpr char kConnectionSettingsKey[] = "Connection Configuration";
