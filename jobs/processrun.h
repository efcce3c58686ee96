#pragma once

#include <QString>
#include <QStringList>

class QProcess;

// Starts program with arguments in process (set up beforehand: channels, output file), closes its
// standard input and waits msecs at most for its end. A program still running then is killed and
// reaped, so it can do nothing more once this returns. Returns whether it ended by itself within
// the time; one that cannot be started ends the wait at once and returns false as well.
bool finishedWithin(QProcess &process, const QString &program, const QStringList &arguments, int msecs);
