#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <thread>
#include <vector>

#include "core/log.h"

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Installs the log into a scratch folder for one test and removes it after.
class LogFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("sub/orvel-as.log"));
    }
    void TearDown() override { core::RemoveLog(); }

    QTemporaryDir dir_;
    QString path_;
};

}  // namespace

TEST(LogMask, PasswordsGoWhateverTheirQuoting) {
    // The sign-in statement as the login form builds it; a typed password
    // holding quotes and backslashes arrives doubled.
    const QString sql = QStringLiteral(
        "SELECT *, now() as svrtime FROM user where id='demo' AND password2 = SHA1('a''b\\\\c) x') and hidden=0");
    const QString masked = core::MaskSecrets(sql);
    EXPECT_EQ(masked, QStringLiteral(
        "SELECT *, now() as svrtime FROM user where id='demo' AND password2 = SHA1('***') and hidden=0"));

    const struct { const char* in; const char* out; } cases[] = {
        {"select md5( \"x\\\"y\" ), Password('p')", "select md5( \"***\" ), Password('***')"},
        {"CREATE USER u IDENTIFIED BY 'adm-7731'", "CREATE USER u IDENTIFIED BY '***'"},
        {"[Config]\npasswd=demo1234\nissave_passwd=1", "[Config]\npasswd=***\nissave_passwd=***"},
        {"{\"password\": \"x y\"}", "{\"password\": \"***\"}"},
        {"> USER qxasftp\r\n> PASS Kd38-47.2Wm\r\n< 230 ok", "> USER qxasftp\r\n> PASS ***\r\n< 230 ok"},
        {"ftp://qxasftp:Kd38-47.2Wm@127.0.0.1/as_files/", "ftp://qxasftp:***@127.0.0.1/as_files/"},
        {"Authorization: Basic dXNlcjpwdw==\nHost: x", "Authorization: ***\nHost: x"},
        // A literal cut off by the caller is masked to the end.
        {"SHA1('never closed", "SHA1('***"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::MaskSecrets(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

    // What a support person needs stays.
    const QString plain = QStringLiteral(
        "Error 1045 (Access denied for user 'qx'@'10.0.0.7' (using password: YES)); "
        "RETR 견적서.xlsx: curl 78, 550 No such file; http://update.example/v.txt: HTTP 404");
    EXPECT_EQ(core::MaskSecrets(plain), plain);
}

TEST_F(LogFile, WritesMaskedLinesOfTheProgramsCategoriesFromInfoUp) {
    ASSERT_TRUE(core::InstallLog(path_));
    qCWarning(core::lcDb) << "query failed:" << "where password2 = SHA1('demo1234')";
    qCInfo(core::lcNet, "RETR %s: curl %d", "a.txt", 78);
    qCDebug(core::lcNet, "a debug line");
    qInfo("message box [로그인]: 암호가 잘못되었습니다.");
    QLoggingCategory qtCategory("qt.sample");
    qCInfo(qtCategory, "qt chatter");
    qCWarning(qtCategory, "qt warning");
    core::RemoveLog();

    const QString log = QString::fromUtf8(readAll(path_));
    EXPECT_TRUE(log.contains(QStringLiteral("I orvel.app: started: ") +
                             QFileInfo(QCoreApplication::applicationFilePath()).fileName() + QStringLiteral(" version")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("W orvel.db: query failed: where password2 = SHA1('***')")));
    EXPECT_TRUE(log.contains(QStringLiteral("I orvel.net: RETR a.txt: curl 78\n")));
    // Each line starts with the local time and its offset from UTC.
    static const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d) [IWEDF] )"));
    for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("I default: message box [로그인]: 암호가 잘못되었습니다.")));
    EXPECT_TRUE(log.contains(QStringLiteral("W qt.sample: qt warning")));
    EXPECT_FALSE(log.contains(QStringLiteral("demo1234")));
    EXPECT_FALSE(log.contains(QStringLiteral("a debug line")));
    EXPECT_FALSE(log.contains(QStringLiteral("qt chatter")));
}

// A companion adds its lines to the same file while the program waits for
// it; the program's next line goes after them, not over them.
TEST_F(LogFile, AnotherWritersLinesStay) {
    ASSERT_TRUE(core::InstallLog(path_));
    qCInfo(core::lcNet, "first");
    {
        QFile companion(path_);
        ASSERT_TRUE(companion.open(QIODevice::WriteOnly | QIODevice::Append));
        companion.write("companion's line, long enough to be overwritten\n");
    }
    qCInfo(core::lcNet, "second");
    core::RemoveLog();
    const QString log = QString::fromUtf8(readAll(path_));
    const qsizetype first = log.indexOf(QStringLiteral("orvel.net: first\n"));
    const qsizetype companion = log.indexOf(QStringLiteral("companion's line, long enough to be overwritten\n"));
    const qsizetype second = log.indexOf(QStringLiteral("orvel.net: second\n"));
    EXPECT_TRUE(first >= 0 && companion > first && second > companion) << log.toStdString();
}

TEST_F(LogFile, RotatesIntoOneOldFile) {
    const qint64 limit = 2000;
    ASSERT_TRUE(core::InstallLog(path_, limit));
    for (int i = 0; i < 200; ++i) qCInfo(core::lcNet, "line %03d of a transfer that failed", i);
    core::RemoveLog();

    const QString old = core::OldLogPath(path_);
    EXPECT_EQ(old, dir_.filePath(QStringLiteral("sub/orvel-as.old.log")));
    EXPECT_EQ(QDir(dir_.filePath(QStringLiteral("sub"))).entryList(QDir::Files).size(), 2);
    const QByteArray now = readAll(path_), before = readAll(old);
    EXPECT_LE(now.size(), limit);
    EXPECT_LE(before.size(), limit);
    EXPECT_GT(before.size(), limit / 2);
    EXPECT_TRUE(now.contains("line 199 of")) << now.constData();
    // The old file holds the lines just before the new one's first.
    const int first = now.mid(now.indexOf("line ") + 5, 3).toInt();
    EXPECT_TRUE(before.contains(QByteArray("line ") + QByteArray::number(first - 1).rightJustified(3, '0')));
}

TEST_F(LogFile, LinesFromManyThreadsStayWhole) {
    ASSERT_TRUE(core::InstallLog(path_, 1 << 24));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 250; ++i) qCInfo(core::lcBrowser, "thread %d line %d end", t, i);
        });
    for (auto& th : threads) th.join();
    core::RemoveLog();

    const QList<QByteArray> lines = readAll(path_).split('\n');
    int counted = 0;
    for (const QByteArray& line : lines) {
        if (!line.contains("orvel.browser")) continue;
        EXPECT_TRUE(line.endsWith(" end")) << line.constData();
        ++counted;
    }
    EXPECT_EQ(counted, 1000);
}

TEST(LogPlace, BesideConfigIniOnWindowsInTheSettingsFolderElsewhere) {
#ifdef _WIN32
    const QString folder = QCoreApplication::applicationDirPath();
#else
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#endif
    EXPECT_EQ(core::DefaultLogPath(), folder + QStringLiteral("/orvel-as.log"));
}

TEST(LogPlace, AnUnwritablePlaceLeavesTheProgramRunning) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(core::InstallLog(dir.filePath(QStringLiteral("file/orvel-as.log"))));
    qCWarning(core::lcApp, "nowhere to go");  // must not throw or crash
    // Qt warns about a file without a name while the log reopens: the warning
    // must not wait for the log that is raising it.
    EXPECT_FALSE(core::InstallLog(QString()));
    core::RemoveLog();
}
