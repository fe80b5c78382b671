#pragma once
// Folders that only this user can change, for the program's lock files and its own files
// (settings, SMS log, its backups, the port trace). A folder qualifies when its path, with
// every symbolic link resolved, names a directory of this (effective) user that no group and
// no other user may write to, and no folder above it can be changed by another user either:
// each one belongs to this user or to root, and one that others may write to (as /tmp) has the
// sticky bit, so that no one else can rename or replace what lies in it. Another user then can
// neither read what the program keeps there (unless the user allows it), nor put a file or a
// folder of their own where the program looks.

#include <string>

struct TPrivateFolder {
  std::string Path;   // the folder, its links resolved, without a trailing "/"; "" when refused
  std::string Error;  // why it was refused (Russian, for the user); "" when usable

  bool IsUsable() const { return !Path.empty(); }
};

// Checks an existing folder; `path` is absolute.
TPrivateFolder CheckPrivateFolder(const std::string& path);
// Makes the folder and the folders above it that are missing (mode 0700), then checks it.
TPrivateFolder MakePrivateFolder(const std::string& path);
