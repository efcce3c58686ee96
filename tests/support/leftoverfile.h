#pragma once

#include <QString>

namespace fixture {

// Puts at path what a crash, another program or another computer can leave in the place of a file
// of the program's own, one of:
//   "empty"                    an empty file, as a kill while a lock was being written leaves
//   "another computer's lock"  a lock of a process that has ended, written in QLockFile's format
//                              under another host name (a folder restored from another computer,
//                              a container)
//   "pipe"                     a FIFO
//   "link to a pipe"           a symbolic link to a FIFO beside it, named path + "-pipe"
//   "folder with a file"       a folder holding a file "kept", which no lock may remove
// false when it could not be made.
bool writeLeftover(const QString &path, const QString &kind);

// The table of a test that puts what no lock's holder keeps in a lock file's place: a column
// "leftover" of those kinds, a row each.
void leftoverLockRows();

} // namespace fixture
