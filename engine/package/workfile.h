#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <string_view>

// Work in progress is written into hidden files beside the file it is for, all named by one
// pattern:
//
//     .<that file's name>.tunelark-<process id><suffix>
//
// for example ".Moon River.wav.tunelark-4711.SD". A work file becomes its target by a rename once
// it is whole, or is removed; a kill leaves it behind. The process id in the name tells what a
// running Tunelark still writes from what a killed one left, so that the leftovers can go at the
// next start without touching anybody's work or any other file.

// The work file for target, in target's folder, with suffix appended: one of the program's own,
// beginning with a dot, by default that of a file written whole before it takes target's name.
// Within one process the same target and suffix always give the same name.
std::string workFilePath(const std::string &target, const std::string &suffix = ".new");

// Puts a new file at target holding the pieces one after the other, with mode (less the umask):
// they are written whole into target's work file first, which then takes target's name by a
// rename. A kill or a full disk leaves what stood there as it was. Whatever it was, a link, a
// pipe nobody reads or a file of another program, is replaced as it is: never opened, never
// followed. false when that failed; no work file is left then.
bool replaceWhole(const std::string &target, std::initializer_list<std::string_view> pieces, mode_t mode = 0666);

// The id of the process that writes a work file of this name (a file name without folder), or 0
// when the name does not follow the pattern, with one of the suffixes the program writes.
long workFileOwner(const std::string &name);

// Whether the work files of this process's own id may be the work it has in progress.
enum class OwnWork {
    // Some of its work may have begun: they stay.
    MayRun,
    // None of its work has begun yet, as at the window's start: they are an earlier process's
    // that had the same id, as a container or a sandbox gives its processes the same ids each time.
    NotBegun,
};

// Removes the stale work files directly inside folder: those whose names follow the pattern, that
// belong to this user, and whose process no longer runs. Folders, files of another user (a shared
// folder) and files of any other name stay. Returns how many went.
int removeStaleWorkFiles(const std::string &folder, OwnWork ownWork = OwnWork::MayRun);
