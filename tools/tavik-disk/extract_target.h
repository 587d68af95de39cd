// Where tavik-disk extract writes: a host folder DEST and folders below it, reached one name at
// a time from DEST's descriptor with openat() and never through a symbolic link, so that no
// name in a set, and no link someone put into DEST, can lead a write outside DEST. A file is
// written under a hidden work name and renamed into place only when it is whole.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavik::disk_tool {

class ExtractTarget {
 public:
  ExtractTarget() = default;
  ~ExtractTarget();
  ExtractTarget(const ExtractTarget&) = delete;
  ExtractTarget& operator=(const ExtractTarget&) = delete;

  // DEST itself, made when missing (it is the user's own choice, so a link to it is followed).
  bool Open(const std::string& dest, std::string& error);
  const std::string& dest() const { return dest_path_; }

  // The folder DEST/a/b/..., each made when missing; -1 with the reason when a name on the way
  // is a symbolic link or no folder.
  int Folder(const std::vector<std::string>& names, std::string& error);
  // Whether anything (a file, a folder, a link) has that name in the folder.
  static bool Exists(int folder, const std::string& name);
  // A new work file in the folder, open for writing; -1 with the reason.
  int CreateWork(int folder, std::string& work_name, std::string& error);
  // Gives the work file its name. Something already there is replaced only when `replace`
  // (a link by that name is replaced itself, never followed); a folder is never replaced.
  static bool Commit(int folder, const std::string& work_name, const std::string& name,
                     bool replace, std::string& error);
  static void Discard(int folder, const std::string& work_name);

  // Gives an open work file its DOS attributes (read-only, hidden, system, archive) as the
  // program's own drives keep them on a host folder: read-only as the file mode (no write
  // permission), and all four in the extended attribute user.DOSATTRIB in Samba's format.
  // The mode is set in any case; the result is the errno of the extended attribute, 0 when it
  // was written (ENOTSUP: the filesystem keeps no user extended attributes).
  static int ApplyDosAttributes(int fd, uint8_t attributes);

 private:
  int dest_ = -1;
  std::string dest_path_;
  std::map<std::string, int> folders_;  // by path below DEST
  unsigned work_counter_ = 0;
};

}  // namespace tavik::disk_tool
