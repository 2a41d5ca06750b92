#pragma once
// A file type as the system's file associations (HKEY_CLASSES_ROOT) describe an extension:
//
//   .txt                     default value: a prog-id; "Content Type": "text/plain"
//   .txt\shell\open\command  default value: the opening command, when the prog-id gives none
//   <prog-id>                default value: the type's name
//   <prog-id>\shell\open\command, <prog-id>\DefaultIcon ("path,index" or "\"path\"")
//
// A "Content Type" beginning with "text" means ASCII, another one binary, none undefined.

#include <string>
#include <string_view>

#include "src/store/FileType.h"

// %NAME% replaced by the environment variable's value; an unknown name, and a lone '%', stay as
// they are; a value of 260 characters or more is dropped together with its reference.
std::string ExpandEnvironmentReferences(std::string_view text);

// Fills record afresh for the extension (without its dot). False when the extension has no key,
// its prog-id is a "CLSID\..." one, or the key cannot be opened again for its "Content Type".
bool ReadShellFileType(std::string_view extension, FileType& record);

// The name, opening command and icon of a prog-id; false when it is empty, has no key, or its
// icon text opens a quote it never closes.
bool ReadShellProgId(std::string_view progId, FileType& record);
