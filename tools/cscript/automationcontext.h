#pragma once

#include <QByteArray>
#include <QJSValue>
#include <QString>

#include <functional>
#include <thread>
#include <vector>

#include "tools/cscript/medialibrary.h"

class QJSEngine;
class QObject;

// What every automation object of one script run shares: the script engine that wraps the
// objects and carries their errors, the media library, and the work that adds and converts
// tracks in the background while the script polls for it.
class AutomationContext
{
public:
    // The error numbers a script sees, as a script engine reports them: negative when the top bit
    // is set.
    enum ErrorNumber : quint32 {
        LibraryUnreachable = 0x80070003,
        IndexUnreadable = 0x80070570,
        IndexTooLarge = 0x800700DF,
        AccessDenied = 0x80070005,
        LibraryLocked = 0x80070021,
        InvalidArgument = 0x80070057,
        ObjectDeleted = 0x80004005,
        NotImplemented = 0x80004001,
        TrackNotModifiable = 0xA0040203,
        MissingObject = 0x800A01A8,
        CannotCreateObject = 0x800A01AD,
    };

    AutomationContext(QJSEngine *engine, const QString &libraryFolder);
    ~AutomationContext();

    AutomationContext(const AutomationContext &) = delete;
    AutomationContext &operator=(const AutomationContext &) = delete;

    QJSEngine *engine() const { return scriptEngine; }
    MediaLibrary &library() { return mediaLibrary; }

    // The object as a script value that the script owns.
    QJSValue wrap(QObject *object) const;
    // Raises a script error with that number; the calling native function returns right after.
    void raise(quint32 number, const QString &message) const;
    // True when the library did its work; otherwise raises the failure's error.
    bool succeeded(MediaLibrary::Failure failure) const;

    void startInBackground(std::function<void()> work);
    // The host ends only when the library has finished what the script started.
    void waitForBackground();

private:
    QJSEngine *scriptEngine;
    MediaLibrary mediaLibrary;
    mutable int wrapped = 0;
    std::vector<std::thread> background;
};
