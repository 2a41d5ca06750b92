/*
 * Gives each test a fresh folder under the system's temporary directory and fills it with real
 * files, folders, links, FIFOs and a socket, named by paths relative to it. SetUp makes the folder
 * and TearDown removes the whole tree, so the helpers work between the two. MakeDir has to come
 * before whatever is put inside a subfolder.
 */
#pragma once
// A temporary folder of real files for the local file-object tests.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

class LocalTreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "brev-local.XXXXXX").string();
        // mkdtemp writes over the six X in place, so root_ is taken from the changed string
        // afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        if (socket_ >= 0) {
            ::close(socket_);
        }
        std::filesystem::remove_all(root_);
    }

    std::string At(const std::string& relative) const { return (root_ / relative).string(); }
    void MakeFile(const std::string& relative, const std::string& content = "12345") {
        std::ofstream(root_ / relative) << content;
    }
    void MakeDir(const std::string& relative) {
        std::filesystem::create_directories(root_ / relative);
    }
    // The target is stored as given, not placed below root_, so it can be relative or dangling.
    void MakeLink(const std::string& target, const std::string& relative) {
        ASSERT_EQ(::symlink(target.c_str(), At(relative).c_str()), 0) << relative;
    }
    void MakeFifo(const std::string& relative) {
        ASSERT_EQ(::mkfifo(At(relative).c_str(), 0600), 0);
    }
    void MakeSocket(const std::string& relative) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = At(relative);
        // Strictly less, because the copy below takes the terminating zero along.
        ASSERT_LT(path.size(), sizeof(address.sun_path));
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(socket_, 0);
        ASSERT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    }

    std::filesystem::path root_;
    int socket_ = -1;
};
