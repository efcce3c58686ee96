#pragma once

#include <QJSEngine>
#include <QJSValue>
#include <QObject>
#include <QString>

#include <memory>

class AutomationContext;

// Runs one script file on the JavaScript engine with the host object WScript: CreateObject (the
// media library's automation object "iTunes.Application"), Echo (one line on standard output),
// Sleep (milliseconds) and Quit (the exit code). Errors carry a `number` as a Windows script
// engine gives it: a negative 32-bit value, and 800A01A8 for what the engine reports as a type
// error (a call on a missing object).
class ScriptHost : public QObject
{
    Q_OBJECT

public:
    explicit ScriptHost(const QString &libraryFolder);
    ~ScriptHost() override;

    // Runs the file and returns the exit code: Quit's, 0 at the end of the script, 1 when the
    // script could not be read or ended with an error it did not catch, or when what it changed
    // in the library could not be written.
    int run(const QString &path);

    // The natives behind WScript, called by its script-side wrapper.
    Q_INVOKABLE QJSValue createObject(const QString &progId);
    Q_INVOKABLE void echo(const QString &text);
    Q_INVOKABLE void sleep(double msecs);
    Q_INVOKABLE void quit(double code);

private:
    void installHostObject();

    QJSEngine engine;
    std::unique_ptr<AutomationContext> context;
    bool quitting = false;
    int exitCode = 0;
};
