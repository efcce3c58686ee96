#include "tools/cscript/mediaoperationstatus.h"

#include "tools/cscript/mediatrackcollection.h"

MediaOperationStatus::MediaOperationStatus(AutomationContext *context,
                                           std::shared_ptr<TrackImporter::Progress> progress)
    : AutomationObject(context), progress(std::move(progress))
{
}

bool MediaOperationStatus::inProgress() const
{
    return !progress->done;
}

QJSValue MediaOperationStatus::tracks()
{
    QList<int> databaseIds;
    if (progress->done && progress->databaseId != 0)
        databaseIds << progress->databaseId;
    return wrap(new MediaTrackCollection(context, databaseIds));
}
