#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

#include "tools/cscript/medialibrary.h"
#include "tools/cscript/scripthost.h"

// A script host for Linux: runs a JScript program against the media library of the folder that
// Tunelark's settings name (or TUNELARK_MEDIA_LIBRARY), the way the platform's own host runs it:
//     cscript //Nologo //E:jscript script.js
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cscript"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TUNELARK_VERSION));

    bool banner = true;
    QString script;
    const QStringList arguments = app.arguments().mid(1);
    for (const QString &argument : arguments) {
        if (!script.isEmpty())
            break; // the script's own arguments
        if (!argument.startsWith(QLatin1String("//"))) {
            script = argument;
        } else if (argument.compare(QLatin1String("//Nologo"), Qt::CaseInsensitive) == 0) {
            banner = false;
        } else if (argument.compare(QLatin1String("//E:jscript"), Qt::CaseInsensitive) == 0) {
            // The one engine there is.
        } else {
            std::fprintf(stderr, "cscript: unknown option %s\n", qPrintable(argument));
            return 1;
        }
    }
    if (script.isEmpty()) {
        std::fprintf(stderr, "Usage: cscript [//Nologo] [//E:jscript] script.js\n");
        return 1;
    }
    if (banner)
        std::printf("Tunelark script host %s\n\n", TUNELARK_VERSION);

    ScriptHost host(MediaLibrary::configuredFolder());
    const int code = host.run(script);
    // The run has written what it changed and given up the library: the process ends at once, as
    // taking apart the tens of thousands of entries of a large library one by one would only cost
    // time.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
