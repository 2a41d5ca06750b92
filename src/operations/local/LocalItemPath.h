#pragma once
// The absolute path that names a local item, and its saved form. A local item is named by its
// absolute path, written normally: "/" alone is the root, and otherwise every element follows one
// "/", with no empty, "." or ".." elements.
//
// Saved form (the shape of an item-ID list): one record per element, a 16-bit little-endian byte
// count that includes its own two bytes, then the element's bytes; a 16-bit 0 ends the list. The
// root is the terminator alone. "/a/bc" is 03 00 'a' 04 00 'b' 'c' 00 00.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Makes `text` an absolute, normal path: a relative text is taken below `base` (which must be
// absolute), and "." and ".." are resolved on the text alone, without following links (".." at
// the root stays there). False for an empty text, a text holding NUL, or a relative text without
// an absolute base.
bool NormalizeLocalItemPath(std::string_view text, std::string_view base, std::string& path);
// The same as the system reads the path: ".." after a symbolic link goes to the parent of what
// the link names (for lnk -> real/deep, "lnk/.." is "real"), not back to the link's folder.
bool ResolveLocalItemPath(std::string_view text, std::string_view base, std::string& path);

// The element after the last "/" of a normal path; empty for the root.
std::string_view LocalItemName(std::string_view path);
// The path without its last element ("/" for a top-level item). False for the root.
bool LocalItemParent(std::string_view path, std::string& parent);

// False (and `bytes` empty) when the path is not normal or an element is too long to record.
bool EncodeLocalItemPath(std::string_view path, std::vector<uint8_t>& bytes);
// Reads a saved form back. False when a count runs past the end, an element is empty, ".", ".."
// or holds "/" or NUL, the terminator is missing, or bytes follow it.
bool DecodeLocalItemPath(const uint8_t* data, std::size_t size, std::string& path);
