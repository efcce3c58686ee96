/*
 * Holds the shared state of one script run. It wraps native objects as script values and turns the
 * library's failures into script errors that carry a number. It also starts background threads and
 * joins them before it goes. Errors are only set pending on the engine, so a native function
 * checks succeeded() and returns at once when it is false.
 */
#include "tools/cscript/automationcontext.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJSEngine>
#include <QObject>

#include <utility>

namespace {

// Every 256th wrap (the 256th, the 512th, …) flushes the deletions that have piled up since the
// last one.
const int deleteEveryWrapped = 256;

} // namespace

AutomationContext::AutomationContext(QJSEngine *engine, const QString &libraryFolder)
    : scriptEngine(engine), mediaLibrary(libraryFolder)
{
}

AutomationContext::~AutomationContext()
{
    // This runs in the destructor's body, before any member is destroyed, so no background thread
    // outlives the context. A still-joinable std::thread destroyed in the vector would call
    // std::terminate.
    waitForBackground();
}

QJSValue AutomationContext::wrap(QObject *object) const
{
    // The engine hands the objects it collects to the event loop to be deleted, and a script host
    // runs none: their remains are let go every so many objects, or a script that walks thousands
    // of playlists makes each new object cost more than the one before.
    if (++wrapped % deleteEveryWrapped == 0)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return scriptEngine->newQObject(object);
}

void AutomationContext::raise(quint32 number, const QString &message) const
{
    // The number goes through qint32 before double, so a code with the top bit set arrives
    // negative: 0x80004005 becomes -2147467259.
    QJSValue error = scriptEngine->newErrorObject(QJSValue::GenericError, message);
    error.setProperty(QStringLiteral("number"), double(qint32(number)));
    error.setProperty(QStringLiteral("description"), message);
    // This only leaves the error pending on the engine; nothing here stops the native caller.
    scriptEngine->throwError(error);
}

bool AutomationContext::succeeded(MediaLibrary::Failure failure) const
{
    // Each failure but None raises exactly one error number with its own message, then falls out
    // to return false.
    switch (failure) {
    case MediaLibrary::Failure::None:
        return true;
    case MediaLibrary::Failure::Unreachable:
        raise(LibraryUnreachable, QStringLiteral("The media library cannot be reached."));
        break;
    case MediaLibrary::Failure::IndexUnreadable:
        raise(IndexUnreadable, QStringLiteral("The media library's index cannot be read."));
        break;
    case MediaLibrary::Failure::IndexTooLarge:
        raise(IndexTooLarge, QStringLiteral("The media library's index would grow past the most it may hold."));
        break;
    case MediaLibrary::Failure::LockUnavailable:
        raise(LibraryLocked, QStringLiteral("The media library's lock cannot be taken."));
        break;
    case MediaLibrary::Failure::Unwritable:
        raise(AccessDenied, QStringLiteral("The media library cannot be written."));
        break;
    case MediaLibrary::Failure::ObjectDeleted:
        raise(ObjectDeleted, QStringLiteral("The object has been deleted."));
        break;
    case MediaLibrary::Failure::NotModifiable:
        raise(TrackNotModifiable, QStringLiteral("The track is not modifiable."));
        break;
    case MediaLibrary::Failure::InvalidArgument:
        raise(InvalidArgument, QStringLiteral("The argument is not valid."));
        break;
    }
    return false;
}

void AutomationContext::startInBackground(std::function<void()> work)
{
    // The std::thread starts running work as soon as it is placed in the vector.
    background.emplace_back(std::move(work));
}

void AutomationContext::waitForBackground()
{
    for (std::thread &thread : background) {
        // Threads already joined are not joinable, so calling this twice, as the destructor does
        // after an explicit wait, is harmless.
        if (thread.joinable())
            thread.join();
    }
    // Clearing the vector leaves it empty for work started after this wait.
    background.clear();
}
