#pragma once
// Names of the keys and values that make up the session database's tree.

inline constexpr char kRootFolderName[] = "FTP Sites";
inline constexpr char kIsFolderValue[] = "Is Folder";
inline constexpr char kConnectionSettingsKey[] = "Connection Configuration";
// A folder's display order of its subfolders and of its sessions.
inline constexpr char kFolderListValue[] = "Folder List";
inline constexpr char kSessionListValue[] = "Session List";
