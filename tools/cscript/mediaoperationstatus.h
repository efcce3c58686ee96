#pragma once

#include <QJSValue>

#include <memory>

#include "tools/cscript/automationobject.h"
#include "tools/cscript/trackimporter.h"

// How an add or a conversion that runs in the background stands.
class MediaOperationStatus : public AutomationObject
{
    Q_OBJECT
    Q_PROPERTY(bool InProgress READ inProgress)
    Q_PROPERTY(QJSValue Tracks READ tracks)

public:
    MediaOperationStatus(AutomationContext *context, std::shared_ptr<TrackImporter::Progress> progress);

    bool inProgress() const;
    // The new track once the work is done; none while it runs or when it failed, and an error when
    // the library can no longer be worked on in this run.
    QJSValue tracks();

private:
    std::shared_ptr<TrackImporter::Progress> progress;
};
