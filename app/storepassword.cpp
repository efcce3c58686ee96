#include "app/storepassword.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#include <memory>

#include <qt6keychain/keychain.h>

const char *const StorePassword::key = "store/password";

namespace {

// The longest wait for the keyring's answer. A locked keyring asks the person for its password
// meanwhile, so this is a person's time, not a machine's; a keyring that never answers counts as
// none after it.
const int keyringPatience = 120 * 1000;

// The keyring's jobs report back through the event loop, and the store action that asked cannot
// go on without the answer, so it waits here. True when the job finished; one that did not is
// left to delete itself whenever its answer comes.
bool runJob(QKeychain::Job *job)
{
    job->setAutoDelete(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(keyringPatience, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished)
        job->setAutoDelete(true);
    return finished;
}

QString serviceName()
{
    return QCoreApplication::applicationName();
}

} // namespace

StorePassword::Keyring StorePassword::desktopKeyring()
{
    Keyring keyring;
    keyring.read = [](const QString &entry, QString *password) {
        auto *job = new QKeychain::ReadPasswordJob(serviceName());
        job->setKey(entry);
        if (!runJob(job))
            return Unavailable;
        const std::unique_ptr<QKeychain::ReadPasswordJob> done(job);
        switch (job->error()) {
        case QKeychain::NoError:
            *password = job->textData();
            return Found;
        case QKeychain::EntryNotFound:
            return NotFound;
        default:
            return Unavailable;
        }
    };
    keyring.write = [](const QString &entry, const QString &password) {
        auto *job = new QKeychain::WritePasswordJob(serviceName());
        job->setKey(entry);
        job->setTextData(password);
        if (!runJob(job))
            return false;
        const std::unique_ptr<QKeychain::WritePasswordJob> done(job);
        return job->error() == QKeychain::NoError;
    };
    return keyring;
}

StorePassword::Keyring StorePassword::untilRefused(const Keyring &keyring)
{
    const auto refused = std::make_shared<bool>(false);
    Keyring remembering;
    remembering.read = [keyring, refused](const QString &entry, QString *password) {
        if (*refused)
            return Unavailable;
        const Lookup found = keyring.read(entry, password);
        *refused = found == Unavailable;
        return found;
    };
    remembering.write = [keyring, refused](const QString &entry, const QString &password) {
        if (*refused)
            return false;
        *refused = !keyring.write(entry, password);
        return !*refused;
    };
    return remembering;
}

QString StorePassword::read(const Keyring &keyring)
{
    QSettings settings;
    const QString settingsKey = QLatin1String(key);
    if (settings.contains(settingsKey)) {
        // A password in the file is the newest one handed in: it replaces the keyring's entry.
        const QString password = settings.value(settingsKey).toString();
        if (keyring.write(settingsKey, password)) {
            settings.remove(settingsKey);
            settings.sync();
        }
        return password;
    }
    QString password;
    if (keyring.read(settingsKey, &password) == Found)
        return password;
    return QString();
}
