#pragma once
// Binary site files written field by field in the other client's layout: little-endian words,
// one-byte-length texts and class headers.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class SiteFileBuilder {
  public:
    SiteFileBuilder& Byte(uint8_t value) {
        bytes.push_back(value);
        return *this;
    }
    SiteFileBuilder& W16(uint16_t value) {
        bytes.push_back(static_cast<uint8_t>(value));
        bytes.push_back(static_cast<uint8_t>(value >> 8));
        return *this;
    }
    SiteFileBuilder& W32(uint32_t value) {
        W16(static_cast<uint16_t>(value));
        return W16(static_cast<uint16_t>(value >> 16));
    }
    SiteFileBuilder& W16s(size_t count, uint16_t value = 0) {
        for (size_t i = 0; i < count; ++i) {
            W16(value);
        }
        return *this;
    }
    SiteFileBuilder& W32s(size_t count, uint32_t value = 0) {
        for (size_t i = 0; i < count; ++i) {
            W32(value);
        }
        return *this;
    }
    SiteFileBuilder& Text(std::string_view text) {
        Byte(static_cast<uint8_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    SiteFileBuilder& Class(std::string_view name) {
        W16(0xFFFF).W16(1).W16(static_cast<uint16_t>(name.size()));
        bytes.insert(bytes.end(), name.begin(), name.end());
        return *this;
    }

    // A "tree.dat" or "smdata.dat" site: seven texts, fifteen words (folder third, port fifth),
    // two unused texts, then the kind's tail (case word second; data connection fifth).
    struct Site {
        std::string name, host, user, password, remote, local, description;
        uint16_t folder = 0;
        uint16_t port = 21;
        uint16_t caseWord = 0;
        uint16_t dataConnection = 0;
    };
    SiteFileBuilder& FolderFileSite(const Site& s, int kind) {
        Text(s.name).Text(s.host).Text(s.user).Text(s.password).Text(s.remote).Text(s.local);
        Text(s.description).W16s(2).W16(s.folder).W16(0).W16(s.port).W16s(10);
        Text("x").Text("y").W16(0).W16(s.caseWord);
        if (kind == 2) {
            W16(0);
        } else if (kind == 3) {
            W16s(2).W16(s.dataConnection);
        }
        return *this;
    }

    // An "sm.dat" folder record: its index, parent and name, ended by a word of 0x8000 or more.
    SiteFileBuilder& SiteManagerFolder(uint32_t index, uint32_t parent, std::string_view name) {
        return W32(1).W32(index).W32(1).W32(parent).Text(name).W16(3).W16(0x8001);
    }
    struct ManagerSite {
        std::string name, host, user, password, remote, local, description;
        uint32_t folder = 0;
        uint32_t port = 21;
        uint32_t anonymous = 0;
        uint32_t serverType = 0;
        uint32_t dataConnection = 2;
        uint32_t caseWord = 0;
    };
    SiteFileBuilder& SiteManagerSite(uint32_t index, const ManagerSite& s) {
        W32(1).W32(index).W32(0).W32(s.folder).Text(s.name).W32s(5);
        Text(s.host).Text(s.user).Text(s.password).Text(s.remote).Text(s.local);
        W32(s.port).W32(s.anonymous).W32(0).W32(s.serverType).W32s(10);
        W32(s.dataConnection).W32(s.caseWord).Text(s.description);
        return W16(7).W16(9);
    }
    // Header of "sm.dat": a byte, four 32-bit words (folders and records second and third),
    // two words and the class name.
    SiteFileBuilder& SiteManagerHeader(uint32_t folders, uint32_t records,
                                       std::string_view className = "CSMFTPItem") {
        Byte(4).W32(0).W32(folders).W32(records).W32(0).W16s(2);
        W16(static_cast<uint16_t>(className.size()));
        bytes.insert(bytes.end(), className.begin(), className.end());
        return *this;
    }

    std::vector<uint8_t> bytes;
};
