#pragma once

#include <string>

// Work in progress is written into hidden files beside the file it is for, all named by one
// pattern:
//
//     .<that file's name>.tunelark-<process id><suffix>
//
// for example ".Moon River.wav.tunelark-4711.SD". A work file becomes its target by a rename once
// it is whole, or is removed; a kill leaves it behind. The process id in the name tells what a
// running Tunelark still writes from what a killed one left, so that the leftovers can go at the
// next start without touching anybody's work or any other file.

// The work file for target, in target's folder, with suffix (empty, or beginning with a dot)
// appended. Within one process the same target and suffix always give the same name.
std::string workFilePath(const std::string &target, const std::string &suffix = std::string());

// The id of the process that writes a work file of this name (a file name without folder), or 0
// when the name does not follow the pattern.
long workFileOwner(const std::string &name);

// Removes the stale work files directly inside folder: those whose names follow the pattern and
// whose process no longer runs. Folders, and files of any other name, stay. Returns how many went.
int removeStaleWorkFiles(const std::string &folder);
