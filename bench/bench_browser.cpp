// Figures for the remote listing and the download, each against curl on the
// same server in the same run.
//   bench_browser list <port>          list as_files/ (the window's fill included)
//   bench_browser download <port> <name> <rounds>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QLocale>
#include <QProcess>
#include <cstdio>
#include <sys/resource.h>

#include "browser/download.h"
#include "browser/inet.h"
#include "browser/listing.h"
#include "platform/msgbox.h"

namespace {

long peakRssKb() {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

double runCurl(const QStringList& args) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("curl"), args);
    p.waitForFinished(-1);
    if (p.exitCode() != 0) std::fprintf(stderr, "curl failed: %s\n", p.readAllStandardError().constData());
    return t.nsecsElapsed() / 1e9;
}

struct Session {
    inet::HInternet root, conn;
    explicit Session(int port) {
        root = inet::InternetOpenA(QStringLiteral("ORVEL"), inet::INTERNET_OPEN_TYPE_DIRECT, QString(), QString(),
                                   inet::INTERNET_FLAG_NO_CACHE_WRITE);
        conn = inet::InternetConnectA(root.get(), QStringLiteral("127.0.0.1"), port, QStringLiteral("qxasftp"),
                                      QStringLiteral("Kd38-47.2Wm"), inet::INTERNET_SERVICE_FTP, 0, 0);
    }
};

int list(int port) {
    Session s(port);
    if (!s.conn) return 2;
    const QString url = QStringLiteral("ftp://qxasftp:Kd38-47.2Wm@127.0.0.1:%1/as_files/").arg(port);
    double best = 1e9, bestCurl = 1e9, fetch = 1e9;
    int count = 0;
    for (int round = 0; round < 3; ++round) {
        bestCurl = std::min(bestCurl, runCurl({QStringLiteral("-s"), QStringLiteral("--ftp-port"), QStringLiteral("-"),
                                               QStringLiteral("-o"), QStringLiteral("/dev/null"), url}));
        QListWidget box;
        box.setUniformItemSizes(true);
        QElapsedTimer t;
        t.start();
        const auto lines = browser::ReadListLines(s.conn.get(), QStringLiteral("as_files/"),
                                                  QLatin1Char(','));
        fetch = std::min(fetch, t.nsecsElapsed() / 1e9);
        box.setUpdatesEnabled(false);
        for (const auto& l : lines) {
            auto* item = new QListWidgetItem(l.text);
            item->setData(Qt::UserRole, l.name);
            box.addItem(item);
        }
        box.setUpdatesEnabled(true);
        best = std::min(best, t.nsecsElapsed() / 1e9);
        count = box.count();
    }
    std::printf("listing: %d entries\n  orvel-as SetList : %.3f s\n  curl LIST/MLSD   : %.3f s\n  ratio            : %.2f x curl\n  of which listing : %.3f s (the rest fills the list box)\n  peak RSS         : %ld KB\n",
                count, best, bestCurl, best / bestCurl, fetch, peakRssKb());
    return 0;
}

int download(int port, const QString& name, int rounds) {
    Session s(port);
    if (!s.conn) return 2;
    const QString dir = QDir::tempPath() + QStringLiteral("/orvel-bench");
    QDir().mkpath(dir);
    const QString url = QStringLiteral("ftp://qxasftp:Kd38-47.2Wm@127.0.0.1:%1/as_files/%2").arg(port).arg(name);
    const long idle = peakRssKb();
    double ours = 0, theirs = 0;
    qint64 bytes = 0;
    for (int r = 0; r < rounds; ++r) {
        theirs += runCurl({QStringLiteral("-s"), QStringLiteral("--ftp-port"), QStringLiteral("-"), QStringLiteral("-o"),
                           dir + QStringLiteral("/curl.bin"), url});
        QFile::remove(dir + QStringLiteral("/curl.bin"));
        QElapsedTimer t;
        t.start();
        if (!browser::FileDownLoad(s.conn.get(), QStringLiteral("as_files/") + name, dir, QString())) return 3;
        ours += t.nsecsElapsed() / 1e9;
        bytes = QFileInfo(dir + QLatin1Char('/') + name).size();
        QFile::remove(dir + QLatin1Char('/') + name);
    }
    const double mb = bytes / 1e6;
    std::printf("download: %s, %.0f MB, %d rounds\n  orvel-as FileDownLoad : %.1f MB/s\n  curl -o               : %.1f MB/s\n  ratio                 : %.2f x curl\n  peak RSS: idle %ld KB, after %ld KB (+%ld KB)\n",
                name.toUtf8().constData(), mb, rounds, mb * rounds / ours, mb * rounds / theirs, theirs / ours, idle,
                peakRssKb(), peakRssKb() - idle);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::setMsgBoxHandler([](const platform::MsgBoxRecord& r) {
        std::fprintf(stderr, "message: %s\n", r.text.toUtf8().constData());
        return platform::MsgAnswer::Ok;
    });
    const QStringList a = app.arguments();
    if (a.size() >= 3 && a[1] == QLatin1String("list")) return list(a[2].toInt());
    if (a.size() >= 5 && a[1] == QLatin1String("download")) return download(a[2].toInt(), a[3], a[4].toInt());
    std::fprintf(stderr, "usage: bench_browser list <port> | download <port> <name> <rounds>\n");
    return 1;
}
