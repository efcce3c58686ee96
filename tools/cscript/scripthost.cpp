#include "tools/cscript/scripthost.h"

#include <QFile>
#include <QStringList>
#include <QThread>

#include <cmath>
#include <cstdio>

#include "tools/cscript/automationcontext.h"
#include "tools/cscript/mediaapplication.h"

namespace {

const int scriptErrorExit = 1;

// WScript as scripts know it, over the host's natives: Echo joins its arguments with blanks like
// the platform's host does. The type errors of the engine carry the number of a call on a
// missing object, the one case in which such scripts meet them.
const char *prelude = R"(
(function (host) {
    Object.defineProperty(TypeError.prototype, "number",
                          { value: -2146827864, writable: true, configurable: true });
    return {
        CreateObject: function (progId) { return host.createObject(String(progId)); },
        Echo: function () {
            var parts = [];
            for (var i = 0; i < arguments.length; i++)
                parts.push(String(arguments[i]));
            host.echo(parts.join(" "));
        },
        Sleep: function (msecs) { host.sleep(Number(msecs)); },
        Quit: function (code) { host.quit(code === undefined ? 0 : Number(code)); }
    };
})
)";

// The line of the script at which an error was raised: the innermost frame of the stack that is
// the script's own, not the host object's wrapper, which has no file.
int scriptLine(const QJSValue &error)
{
    const QStringList frames = error.property(QStringLiteral("stack")).toString().split(QLatin1Char('\n'));
    for (const QString &frame : frames) {
        const QString location = frame.mid(frame.lastIndexOf(QLatin1Char('@')) + 1);
        const int colon = location.lastIndexOf(QLatin1Char(':'));
        if (colon > 0)
            return location.mid(colon + 1).toInt();
    }
    return error.property(QStringLiteral("lineNumber")).toInt();
}

} // namespace

ScriptHost::ScriptHost(const QString &libraryFolder)
    : context(std::make_unique<AutomationContext>(&engine, libraryFolder))
{
    installHostObject();
}

ScriptHost::~ScriptHost()
{
    context->waitForBackground();
}

void ScriptHost::installHostObject()
{
    // The engine must not delete the host when its wrapper goes.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    const QJSValue factory = engine.evaluate(QString::fromLatin1(prelude));
    engine.globalObject().setProperty(QStringLiteral("WScript"), factory.call({engine.newQObject(this)}));
}

int ScriptHost::run(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: the script cannot be read: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return scriptErrorExit;
    }
    const QString program = QString::fromLocal8Bit(file.readAll());
    const QJSValue result = engine.evaluate(program, path);
    // The script has ended; what it started in the library finishes before the host does, and
    // then the library writes what the script changed. What cannot be written is not made at
    // all, and the script fails as if by an error it could not catch.
    context->waitForBackground();
    const bool committed = context->library().commit() == MediaLibrary::Failure::None;
    std::fflush(stdout);
    int code = 0;
    if (quitting) {
        code = exitCode;
    } else if (result.isError()) {
        std::fprintf(stderr, "%s(%d) script error: %s\n", qPrintable(path), scriptLine(result), qPrintable(result.toString()));
        code = scriptErrorExit;
    }
    return code == 0 && !committed ? scriptErrorExit : code;
}

QJSValue ScriptHost::createObject(const QString &progId)
{
    if (progId.compare(QLatin1String("iTunes.Application"), Qt::CaseInsensitive) != 0) {
        context->raise(AutomationContext::CannotCreateObject, QStringLiteral("Cannot create the object %1.").arg(progId));
        return QJSValue();
    }
    // The object exists only while its library can be reached.
    if (!context->succeeded(context->library().read([](const MediaLibrary::State &) { return MediaLibrary::Failure::None; })))
        return QJSValue();
    return context->wrap(new MediaApplication(context.get()));
}

void ScriptHost::echo(const QString &text)
{
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void ScriptHost::sleep(double msecs)
{
    if (msecs > 0)
        QThread::msleep(static_cast<unsigned long>(msecs));
}

void ScriptHost::quit(double code)
{
    exitCode = std::isfinite(code) ? int(qint64(code)) : 0;
    quitting = true;
    // Interrupting ends the script at once: no catch block of the script can stop the quit.
    engine.setInterrupted(true);
}
