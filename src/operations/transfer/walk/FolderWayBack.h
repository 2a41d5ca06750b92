#pragma once
// The way back out of a folder for a walk that moves by name (the server names no current
// folder). CDUP is no way back: a server that follows a link into its target, listing the link
// as a folder or finding a folder swapped for one, takes CDUP to the target's parent, out of the
// tree. The walk keeps the path it took to each level's folder and changes back to that path;
// where it knows none it cannot leave the level safely and stops.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class FileOperationDirectoryList;
class OperatingSystem;

// The first quoted text of a reply, with each doubled quote read as one; empty when there is
// none or it is not closed.
std::string QuotedFolder(std::string_view reply);

// Where a change by `name` from the folder `from` led: the folder its reply names
// ("250 \"/pub/tree\" is the current directory."), else the name when absolute, else the two
// joined; empty when none of these tells.
std::string FolderReached(const OperatingSystem& os, std::string_view reply,
                          const std::string& from, const std::string& name);

// The folder from which the relative `name` leads to the path `reached` ("/pub" for "/pub/a/b"
// and "a/b", "/" for "/a" and "a"); empty when the path does not end in the name.
std::string FolderNamedFrom(const OperatingSystem& os, const std::string& reached,
                            const std::string& name);

// Why a walk stops at a folder it could not leave, as a sentence's end after the folder's name.
std::string NoWayBackText();
// A transfer that cannot leave the folder `left` (empty when unknown): it stops.
std::string TransferNoWayBackText(const std::string& left);
// A transfer whose change back to `folder` was refused with `reply`: it stops.
std::string TransferWayBackRefusedText(const std::string& folder, const std::string& reply);

// Whether nothing follows the cursor of `level`: the walk would not move on from there.
bool LevelDone(FileOperationDirectoryList& list, int32_t level);

// The folders of a walk's levels as far as the walk knows them: level 0 is where it started.
class FolderTrail {
  public:
    // The walk stands in level 0's folder, named by `folder` or unknown (empty).
    void Start(std::string folder);
    // A change by `name` from the folder of the level above made `level`'s folder current;
    // `reply` is the server's answer to it. An unknown folder above is learnt where the reply
    // names a path that ends in the name.
    void Entered(const OperatingSystem& os, int32_t level, const std::string& name,
                 std::string_view reply);
    // The path of `level`'s folder, to change back to when the walk climbs to it; empty when
    // unknown.
    std::string Folder(int32_t level) const;

  private:
    std::vector<std::string> folders_;
};
