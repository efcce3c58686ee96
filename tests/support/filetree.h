#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace fixture {

// Every entry below root, hidden ones included, as sorted paths relative to root.
QStringList filesBelow(const QString &root);

// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString &path);

} // namespace fixture
