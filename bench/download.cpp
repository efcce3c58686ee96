#include <QFileInfo>
#include <QUrl>

#include <cstdio>

#include "bench/benchcommand.h"
#include "jobs/curlwrapper.h"

// One store download through CurlWrapper::downloadFile, its progress connected as the download
// job connects it, so that the cost of the progress texts and the rate is part of the time.
static int download(const QStringList &args)
{
    QString user;
    QString password;
    QStringList rest;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--user" && i + 1 < args.size())
            user = args[++i];
        else if (args[i] == "--password" && i + 1 < args.size())
            password = args[++i];
        else
            rest << args[i];
    }
    QUrl url(rest.value(0), QUrl::StrictMode);
    if (rest.size() != 2 || !url.isValid() || url.scheme() != "ftp" || !url.userInfo().isEmpty()) {
        fprintf(stderr, "download: give --user NAME --password SECRET, an ftp URL without user information, and OUT\n");
        return 2;
    }
    url.setUserName(user, QUrl::DecodedMode);
    url.setPassword(password, QUrl::DecodedMode);

    CurlWrapper::globalInit();
    long reports = 0;
    CurlWrapper client;
    QObject::connect(&client, &CurlWrapper::newProgressText, [&reports](const QString &) { ++reports; });
    const double start = benchSeconds();
    const bool done = client.downloadFile(url, rest[1]);
    const double seconds = benchSeconds() - start;
    CurlWrapper::globalCleanup();

    const qint64 bytes = done ? QFileInfo(rest[1]).size() : 0;
    // The file's name only: the URL is not printed, so neither is anything of the account.
    printf("download %s: %s, %lld bytes, %.3f s, %.1f MB/s, %ld progress texts\n",
           qPrintable(QFileInfo(url.path()).fileName()), done ? "done" : "failed", bytes, seconds,
           seconds > 0 ? bytes / seconds / 1e6 : 0.0, reports);
    return done ? 0 : 1;
}

static const BenchCommand command("download", "--user NAME --password SECRET URL OUT", download);
