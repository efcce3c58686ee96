#include "tools/cscript/automationcontext.h"

#include <QJSEngine>
#include <QObject>

#include <cstdio>
#include <utility>

#include "tools/cscript/tagwriter.h"

AutomationContext::AutomationContext(QJSEngine *engine, const QString &libraryFolder)
    : scriptEngine(engine), mediaLibrary(libraryFolder)
{
}

AutomationContext::~AutomationContext()
{
    waitForBackground();
}

QJSValue AutomationContext::wrap(QObject *object) const
{
    return scriptEngine->newQObject(object);
}

void AutomationContext::raise(quint32 number, const QString &message) const
{
    QJSValue error = scriptEngine->newErrorObject(QJSValue::GenericError, message);
    error.setProperty(QStringLiteral("number"), double(qint32(number)));
    error.setProperty(QStringLiteral("description"), message);
    scriptEngine->throwError(error);
}

bool AutomationContext::succeeded(MediaLibrary::Failure failure) const
{
    switch (failure) {
    case MediaLibrary::Failure::None:
        return true;
    case MediaLibrary::Failure::Unreachable:
        raise(LibraryUnreachable, QStringLiteral("The media library cannot be reached."));
        break;
    case MediaLibrary::Failure::Busy:
        raise(LibraryBusy, QStringLiteral("The media library is busy."));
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

void AutomationContext::writeTagsLater(int databaseId, const QByteArray &picture)
{
    QByteArray &pending = pendingTags[databaseId];
    if (!picture.isEmpty())
        pending = picture;
}

bool AutomationContext::writePendingTags()
{
    const QMap<int, QByteArray> pending = std::exchange(pendingTags, {});
    if (pending.isEmpty())
        return true;
    bool allWritten = true;
    // Under the lock: no other host replaces a file while its tags are being written.
    const MediaLibrary::Failure read = mediaLibrary.readLocked([&](const MediaLibrary::State &state) {
        for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
            const MediaLibrary::Track *track = state.track(it.key());
            if (!track)
                continue;
            // A file added again since its picture was given came without one.
            const TrackTags tags {track->name, track->artist, track->album, track->genre,
                                  track->artwork ? it.value() : QByteArray()};
            if (!TagWriter::write(mediaLibrary.absolutePath(track->file), tags)) {
                std::fprintf(stderr, "cscript: the tags of %s could not be written\n", qPrintable(track->file));
                allWritten = false;
            }
        }
        return MediaLibrary::Failure::None;
    });
    if (read != MediaLibrary::Failure::None) {
        std::fprintf(stderr, "cscript: the library could not be read to write the tracks' tags\n");
        return false;
    }
    return allWritten;
}

void AutomationContext::startInBackground(std::function<void()> work)
{
    background.emplace_back(std::move(work));
}

void AutomationContext::waitForBackground()
{
    for (std::thread &thread : background) {
        if (thread.joinable())
            thread.join();
    }
    background.clear();
}
