#pragma once

#include <QString>

// The jobs start the stand-ins for platform programs (wavegain) by their bare names, as the
// platform would find them. This puts the folder that holds the build's tools at the front of the
// process's search path: the folder named by TUNELARK_TOOLS_DIR when it is set (the tests set it),
// otherwise tools/bin beside the application's own folder (build/app/.. in a build tree).
// Call it at start-up, before any job thread runs: changing the environment is not thread-safe.
// Returns the folder added, or an empty string when none was found.
QString addToolsToSearchPath();
