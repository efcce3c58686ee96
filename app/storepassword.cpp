#include "app/storepassword.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSettings>

#include <qt6keychain/keychain.h>

const char *const StorePassword::key = "store/password";

namespace {

// The keyring's jobs report back through the event loop; the window reads the password once at
// start-up and cannot go on without the answer, so it waits here.
void runJob(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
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
        QKeychain::ReadPasswordJob job(serviceName());
        job.setKey(entry);
        runJob(job);
        switch (job.error()) {
        case QKeychain::NoError:
            *password = job.textData();
            return Found;
        case QKeychain::EntryNotFound:
            return NotFound;
        default:
            return Unavailable;
        }
    };
    keyring.write = [](const QString &entry, const QString &password) {
        QKeychain::WritePasswordJob job(serviceName());
        job.setKey(entry);
        job.setTextData(password);
        runJob(job);
        return job.error() == QKeychain::NoError;
    };
    return keyring;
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
