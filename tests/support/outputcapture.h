#pragma once

#include <QByteArray>

#include <functional>

namespace fixture {

// Everything the process writes to its standard output and standard error while run() runs, both
// streams into one buffer; the streams go back to where they were afterwards.
QByteArray capturedOutput(const std::function<void()> &run);

} // namespace fixture
