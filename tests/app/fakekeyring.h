#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include "app/storepassword.h"

namespace windowtesting {

// A keyring kept in a map, which records the keys it was asked to read and write; an unavailable
// one answers nothing and stores nothing.
struct FakeKeyring
{
    bool available = true;
    QMap<QString, QString> entries;
    QStringList reads;
    QStringList writes;

    StorePassword::Keyring keyring()
    {
        StorePassword::Keyring k;
        k.read = [this](const QString &key, QString *password) {
            reads << key;
            if (!available)
                return StorePassword::Unavailable;
            if (!entries.contains(key))
                return StorePassword::NotFound;
            *password = entries.value(key);
            return StorePassword::Found;
        };
        k.write = [this](const QString &key, const QString &password) {
            writes << key;
            if (!available)
                return false;
            entries.insert(key, password);
            return true;
        };
        return k;
    }
};

} // namespace windowtesting
