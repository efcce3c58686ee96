#pragma once

#include <QString>

// The jobs start the stand-ins for platform programs (wavegain, cscript) by their bare names, as
// the platform would find them. This puts the folder that holds them at the front of the
// process's search path: the folder named by TUNELARK_TOOLS_DIR when it is set (the tests set it),
// otherwise the one toolsFolderBeside() finds for the application's own folder.
// Call it at start-up, before any job thread runs: changing the environment is not thread-safe.
// Returns the folder added, or an empty string when none was found.
QString addToolsToSearchPath();

// The tools' folder for a program in that folder: tools/bin beside it in a build tree
// (build/app/../tools/bin), else where the install step puts them (bin/../libexec/tunelark).
// Empty when neither is there.
QString toolsFolderBeside(const QString &programFolder);
