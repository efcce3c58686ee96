#pragma once

#include <QString>

#include <functional>

// The store account's password lives in the desktop's keyring, never in the settings file. A
// password handed in through the settings ("store/password", where an installer or an
// administrator puts it) moves into the keyring the next time the store needs it and leaves the
// file. Where no keyring service runs (a server, a build machine), or the keyring refuses, the
// settings' password is used as it is and nothing is written back; a keyring that refused once is
// not asked again until the program starts anew.
class StorePassword
{
public:
    // The key of the password, in the settings and in the keyring alike.
    static const char *const key;

    enum Lookup { Found, NotFound, Unavailable };

    // A keyring: read answers Found with the password, NotFound when the keyring works but holds
    // no such entry, Unavailable when there is no keyring to ask; write is true once stored.
    struct Keyring {
        std::function<Lookup(const QString &key, QString *password)> read;
        std::function<bool(const QString &key, const QString &password)> write;
    };

    // The desktop's keyring through its secret service, under the application's name.
    static Keyring desktopKeyring();

    // The same keyring, asked no more once it has refused: after a read that found no keyring to
    // ask or a write it did not take, reads answer Unavailable and writes fail without asking it.
    // Where no keyring is set up, the desktop meets the first store action with a question for a
    // new keyring's password; a person who cancelled it is not asked it again at every action.
    static Keyring untilRefused(const Keyring &keyring);

    // The password to log in to the store with; empty when none is known anywhere. Waits for the
    // keyring, which may first ask the person to unlock it.
    static QString read(const Keyring &keyring);
};
