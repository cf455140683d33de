#include <gtest/gtest.h>

#include <curl/curl.h>

#include <QSet>
#include <map>

#include "browser/ftplisting.h"

namespace {

QDateTime Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

const QDateTime kNow = Utc(2024, 6, 1, 12, 0, 0);

FtpEntry Unix(const char* line, const QDateTime& now = kNow) {
    FtpEntry e;
    EXPECT_TRUE(ParseUnixListLine(QByteArray(line), now, e)) << line;
    return e;
}

TEST(UnixListLine, RealWorldForms) {
    FtpEntry e = Unix("-rw-r--r--    1 ftp      ftp          1536 Jan 15  2024 1536.bin");
    EXPECT_EQ(e.name, QStringLiteral("1536.bin"));
    EXPECT_EQ(e.size, 1536);
    EXPECT_EQ(e.mtimeUtc, Utc(2024, 1, 15));
    EXPECT_FALSE(e.isDir);

    e = Unix("-rw-r--r--   1 root     root     5368709120 Mar 01  2024 big5g.iso");
    EXPECT_EQ(e.size, 5368709120LL);

    e = Unix("drwxr-xr-x    2 ftp      ftp          4096 Jan 20  2024 sub");
    EXPECT_TRUE(e.isDir);
    EXPECT_EQ(e.name, QStringLiteral("sub"));

    // Numeric owner and group, a time instead of a year.
    e = Unix("-rw-r--r--    1 1000     1000          511 Mar  7 09:05 a.txt");
    EXPECT_EQ(e.mtimeUtc, Utc(2024, 3, 7, 9, 5));

    // No group column.
    e = Unix("-rw-r--r-- 1 ftp 12345 Mar  7  2023 nogroup.txt");
    EXPECT_EQ(e.size, 12345);
    EXPECT_EQ(e.name, QStringLiteral("nogroup.txt"));
    EXPECT_EQ(e.mtimeUtc, Utc(2023, 3, 7));
    e = Unix("-rw-r--r-- 1 1000 12 Mar  7 09:05 x");
    EXPECT_EQ(e.size, 12);

    // ACL mark after the mode; upper-case month.
    e = Unix("-rw-r--r--+ 1 ftp ftp 10 MAR 7 2023 acl.txt");
    EXPECT_EQ(e.name, QStringLiteral("acl.txt"));

    // A symbolic link shows its own name.
    e = Unix("lrwxrwxrwx    1 0        0               10 Mar 07  2024 latest -> report.zip");
    EXPECT_EQ(e.name, QStringLiteral("latest"));
    EXPECT_EQ(e.size, 10);
}

TEST(UnixListLine, NamesKeepEveryByteAfterTheTime) {
    EXPECT_EQ(Unix("-rw-r--r-- 1 ftp ftp 511 Jan 15  2024 with blank.txt").name, QStringLiteral("with blank.txt"));
    EXPECT_EQ(Unix("-rw-r--r-- 1 ftp ftp 5 Jan 15  2024 two  blanks  ").name, QStringLiteral("two  blanks  "));
    EXPECT_EQ(Unix("-rw-r--r-- 1 ftp ftp 5 Jan 15 09:05  leading").name, QStringLiteral(" leading"));
    // Names that start with digits look like sizes or years.
    EXPECT_EQ(Unix("-rw-r--r-- 1 ftp ftp 5 Jan 15  2024 2024 12 Mar.txt").name, QStringLiteral("2024 12 Mar.txt"));
    EXPECT_EQ(Unix("-rw-r--r-- 1 ftp 5 Jan 15 09:05 123").name, QStringLiteral("123"));
    // Hangul on the wire is UTF-8.
    EXPECT_EQ(Unix("-rw-r--r-- 1 ftp ftp 1500 Feb 01  2024 견적서_2024.xlsx").name,
              QStringLiteral("견적서_2024.xlsx"));
}

TEST(UnixListLine, YearOfADateWithoutOne) {
    const QDateTime morning = Utc(2024, 3, 7, 8, 0);
    // Up to a day ahead of now (a server clock slightly ahead) stays this year.
    EXPECT_EQ(Unix("-rw-r--r-- 1 f f 1 Mar  7 09:05 a", morning).mtimeUtc, Utc(2024, 3, 7, 9, 5));
    EXPECT_EQ(Unix("-rw-r--r-- 1 f f 1 Mar  8 07:59 a", morning).mtimeUtc, Utc(2024, 3, 8, 7, 59));
    EXPECT_EQ(Unix("-rw-r--r-- 1 f f 1 Mar  9 09:05 a", morning).mtimeUtc, Utc(2023, 3, 9, 9, 5));
    // Around new year, both ways.
    EXPECT_EQ(Unix("-rw-r--r-- 1 f f 1 Dec 31 23:00 a", Utc(2025, 1, 1, 0, 10)).mtimeUtc, Utc(2024, 12, 31, 23, 0));
    EXPECT_EQ(Unix("-rw-r--r-- 1 f f 1 Jan  1 10:00 a", Utc(2024, 12, 31, 20, 0)).mtimeUtc, Utc(2025, 1, 1, 10, 0));
    // 29 February goes back to the last leap year.
    EXPECT_EQ(Unix("-rw-r--r-- 1 f f 1 Feb 29 12:00 a", Utc(2025, 6, 1)).mtimeUtc, Utc(2024, 2, 29, 12, 0));
}

TEST(UnixListLine, SkipsWhatItDoesNotUnderstand) {
    const char* bad[] = {
        "",
        "total 12",
        "garbage",
        "-rw-r--r-- 1 ftp ftp abc Mar  7 09:05 x",        // size not a number
        "-rw-r--r-- 1 ftp ftp 12 Foo  7 09:05 x",         // no month
        "-rw-r--r-- 1 ftp ftp 12 Feb 30  2023 x",         // no such day
        "-rw-r--r-- 1 ftp ftp 12 Mar  7 25:00 x",         // no such hour
        "-rw-r--r-- 1 ftp ftp 12 Mar  7 09:5 x",
        "-rw-r--r-- 1 ftp ftp 12 Mar  7 09:05",           // no name
        "-rw-r--r-- 1 ftp ftp 12 Mar  7 09:05 ",          // empty name
        "-rw-r--r-- 1 ftp ftp 99999999999999999999 Mar  7 09:05 x",  // beyond 64 bits
        "crw-rw-rw- 1 root root 4, 64 Mar  7 09:05 tty0",  // device
        "xrw-r--r-- 1 ftp ftp 12 Mar  7 09:05 x",
        "-rw-r--r-- one ftp ftp 12 Mar  7 09:05 x",
    };
    for (const char* line : bad) {
        FtpEntry e;
        e.name = QStringLiteral("untouched");
        EXPECT_FALSE(ParseListLine(QByteArray(line), kNow, e)) << line;
        EXPECT_EQ(e.name, QStringLiteral("untouched")) << line;
    }
    // Every cut of a good line either parses to a start of its name or is
    // skipped.
    const QByteArray good("-rw-r--r--    1 ftp      ftp      12345678 Mar 07  2024 report.zip");
    for (qsizetype n = 0; n < good.size(); ++n) {
        FtpEntry e;
        if (ParseListLine(good.left(n), kNow, e)) {
            EXPECT_TRUE(QStringLiteral("report.zip").startsWith(e.name)) << n;
        }
    }
}

TEST(DosListLine, IisForms) {
    FtpEntry e;
    ASSERT_TRUE(ParseDosListLine("03-07-24  09:05AM       <DIR>          sub dir", e));
    EXPECT_TRUE(e.isDir);
    EXPECT_EQ(e.name, QStringLiteral("sub dir"));
    EXPECT_EQ(e.mtimeUtc, Utc(2024, 3, 7, 9, 5));

    ASSERT_TRUE(ParseDosListLine("03-07-24  09:05PM             12345678 report.zip", e));
    EXPECT_FALSE(e.isDir);
    EXPECT_EQ(e.size, 12345678);
    EXPECT_EQ(e.mtimeUtc, Utc(2024, 3, 7, 21, 5));

    ASSERT_TRUE(ParseDosListLine("12-31-99  12:00AM                    1 old.txt", e));
    EXPECT_EQ(e.mtimeUtc, Utc(1999, 12, 31, 0, 0));
    ASSERT_TRUE(ParseDosListLine("01-01-70  12:30PM           5368709120 a", e));
    EXPECT_EQ(e.mtimeUtc, Utc(1970, 1, 1, 12, 30));
    EXPECT_EQ(e.size, 5368709120LL);
    ASSERT_TRUE(ParseDosListLine("01-01-69  01:00AM                    5 b", e));
    EXPECT_EQ(e.mtimeUtc.date().year(), 2069);
    ASSERT_TRUE(ParseDosListLine("03-07-2024  21:05                 1,024 견적서.txt", e));
    EXPECT_EQ(e.mtimeUtc, Utc(2024, 3, 7, 21, 5));
    EXPECT_EQ(e.size, 1024);
    EXPECT_EQ(e.name, QStringLiteral("견적서.txt"));

    // Through the combined parser too.
    ASSERT_TRUE(ParseListLine("03-07-24  09:05AM       <DIR>          sub", kNow, e));
    EXPECT_TRUE(e.isDir);

    for (const char* line : {"13-07-24  09:05AM 1 x", "03-32-24  09:05AM 1 x", "03-07-24  13:05PM 1 x",
                             "03-07-24  00:05AM 1 x", "03-07-24  09:05AM <FILE> x", "03-07-24  09:05AM 12",
                             "03-07-124  09:05AM 1 x", "3/7/24  09:05AM 1 x", "03-07-24  9h05 1 x"}) {
        EXPECT_FALSE(ParseDosListLine(QByteArray(line), e)) << line;
    }
}

TEST(MlsdLine, FactsAndNames) {
    FtpEntry e;
    ASSERT_TRUE(ParseMlsdLine("modify=20240307000530;perm=radfwMT;size=12345678;type=file;unique=fe00ga7201f; report.zip", e));
    EXPECT_EQ(e.name, QStringLiteral("report.zip"));
    EXPECT_EQ(e.size, 12345678);
    EXPECT_EQ(e.mtimeUtc, Utc(2024, 3, 7, 0, 5, 30));
    EXPECT_FALSE(e.isDir);

    // Facts in any case; folders give their size as sizd.
    ASSERT_TRUE(ParseMlsdLine("Type=DIR;Sizd=4096;Modify=20240120000000.123; sub", e));
    EXPECT_TRUE(e.isDir);
    EXPECT_EQ(e.size, 4096);
    EXPECT_EQ(e.mtimeUtc, Utc(2024, 1, 20));

    ASSERT_TRUE(ParseMlsdLine("type=file;size=5368709120; with  two blanks ", e));
    EXPECT_EQ(e.name, QStringLiteral("with  two blanks "));
    EXPECT_EQ(e.size, 5368709120LL);
    EXPECT_FALSE(e.mtimeUtc.isValid());

    ASSERT_TRUE(ParseMlsdLine("type=file;size=1500;modify=2024020100000; 견적서_2024.xlsx", e));
    EXPECT_EQ(e.name, QStringLiteral("견적서_2024.xlsx"));
    EXPECT_FALSE(e.mtimeUtc.isValid());  // a digit short

    for (const char* line : {"type=cdir;modify=20240101000000; .", "type=pdir;modify=20240101000000; ..",
                             "type=CDir; /as_files", "report.zip", " report.zip", "type=file;size=1;",
                             ""}) {
        EXPECT_FALSE(ParseMlsdLine(QByteArray(line), e)) << line;
    }
}

TEST(Listing, SplitsLinesAndSkipsNoise) {
    const QByteArray list =
        "total 3\r\n"
        "drwxr-xr-x 2 ftp ftp 4096 Jan 20  2024 .\r\n"
        "drwxr-xr-x 2 ftp ftp 4096 Jan 20  2024 ..\n"
        "-rw-r--r-- 1 ftp ftp 511 Jan 15  2024 with blank.txt\r\n"
        "\r\n"
        "this is not a listing\n"
        "03-07-24  09:05AM       <DIR>          sub\r\n"
        "-rw-r--r-- 1 ftp ftp 12 Mar  7 09:05 last";  // no line end
    const auto entries = ParseListing(list, false, kNow);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, QStringLiteral("with blank.txt"));
    EXPECT_EQ(entries[1].name, QStringLiteral("sub"));
    EXPECT_EQ(entries[2].name, QStringLiteral("last"));

    const QByteArray mlsd =
        "type=cdir;modify=20240101000000; .\r\n"
        "type=pdir;modify=20240101000000; ..\r\n"
        "type=file;size=1;modify=20240101000000; a\r\n"
        "type=dir;modify=20240101000000; b\r\n";
    const auto m = ParseListing(mlsd, true, kNow);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].name, QStringLiteral("a"));
    EXPECT_TRUE(m[1].isDir);

    EXPECT_TRUE(ParseListing(QByteArray(), false, kNow).empty());
    EXPECT_TRUE(ParseListing("\r\n\n\r\n", true, kNow).empty());
}

TEST(Listing, ArbitraryBytesNeverCrash) {
    // Lines made of listing-like pieces in random order, and raw bytes.
    const char* pieces[] = {"-rw-r--r--", "drwxr-xr-x", "lrwxrwxrwx", " ", "  ", "1", "ftp", "12", "Mar", "07",
                            "09:05", "2024", "->", "03-07-24", "09:05AM", "<DIR>", "type=file;", "size=9;",
                            "modify=20240307000530;", "\xEA\xB2", "\xff", "\t", "\r", "99999999999999999999"};
    quint32 seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 3000; ++round) {
        QByteArray line;
        const int n = int(next() % 14);
        for (int k = 0; k < n; ++k) {
            if (next() % 5 == 0) line.append(char(next() >> 16));
            else line.append(pieces[(next() >> 8) % std::size(pieces)]);
        }
        FtpEntry e;
        ParseListLine(line, kNow, e);
        ParseMlsdLine(line, e);
        ParseListing(line + "\n" + line, round % 2 == 0, kNow);
    }
    SUCCEED();
}

// The listings of the test environment's own FTP servers, when they run.
size_t Collect(char* data, size_t size, size_t n, void* out) {
    static_cast<QByteArray*>(out)->append(data, qsizetype(size * n));
    return size * n;
}

bool Fetch(const char* url, const char* command, QByteArray& body) {
    CURL* c = curl_easy_init();
    if (!c) return false;
    curl_easy_setopt(c, CURLOPT_URL, url);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
    if (command) curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, command);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    return rc == CURLE_OK;
}

TEST(Listing, TestServersListingsAgree) {
    QByteArray vsList, pyList, pyMlsd;
    if (!Fetch("ftp://anonymous:@127.0.0.1:2121/as_files/", nullptr, vsList) ||
        !Fetch("ftp://qxasftp:Kd38-47.2Wm@127.0.0.1:21/as_files/", nullptr, pyList) ||
        !Fetch("ftp://qxasftp:Kd38-47.2Wm@127.0.0.1:21/as_files/", "MLSD", pyMlsd))
        GTEST_SKIP() << "test FTP servers not running";
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto facts = ParseListing(pyMlsd, true, now);
    ASSERT_FALSE(facts.empty());
    std::map<QString, FtpEntry> byName;
    for (const FtpEntry& e : facts) {
        EXPECT_FALSE(e.name.contains(QChar::ReplacementCharacter)) << e.name.toStdString();
        EXPECT_TRUE(e.mtimeUtc.isValid()) << e.name.toStdString();
        byName[e.name] = e;
    }
    EXPECT_TRUE(byName.count(QStringLiteral("with blank.txt")));
    for (const QByteArray* body : {&vsList, &pyList}) {
        const auto entries = ParseListing(*body, false, now);
        // Every line of the listing is understood.
        EXPECT_EQ(entries.size(), size_t(body->count('\n'))) << body->constData();
        for (const FtpEntry& e : entries) {
            auto it = byName.find(e.name);
            if (it == byName.end()) continue;  // a file that came or went between the two listings
            EXPECT_EQ(e.isDir, it->second.isDir) << e.name.toStdString();
            if (!e.isDir) {
                EXPECT_EQ(e.size, it->second.size) << e.name.toStdString();
            }
            // LIST gives the day only for older entries, the minute for recent ones.
            EXPECT_EQ(e.mtimeUtc.date(), it->second.mtimeUtc.date()) << e.name.toStdString();
            if (e.mtimeUtc.time() != QTime(0, 0)) {
                EXPECT_EQ(e.mtimeUtc.time().minute(), it->second.mtimeUtc.time().minute()) << e.name.toStdString();
            }
        }
    }
}

}  // namespace
