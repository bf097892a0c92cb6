// Follows the files of the preset being edited through inotify on their
// folders, not on the files: editors that save by writing a new file and
// renaming it over the old one replace the file a watch on it would follow.
// A save is seen when a file is closed after writing or renamed into place;
// the writes before that are not, so one save gives one change however many
// pieces it is written in.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace vortelle::app {

class FileWatcher {
  public:
    FileWatcher();
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // False, with why in `error`, when inotify cannot be used.
    bool valid(std::string& error) const;
    // Watches `folder` (once for each folder, however often it is asked).
    bool watchFolder(const std::string& folder, std::string& error);
    // The names of files saved in the watched folders since the last call, as
    // FOLDER/NAME paths with the folder as it was given. Never waits.
    std::set<std::string> savedFiles();

  private:
    int fd_ = -1;
    int initError_ = 0;
    struct Watch {
        int descriptor;
        std::string folder;
    };
    std::vector<Watch> watches_;
};

}  // namespace vortelle::app
