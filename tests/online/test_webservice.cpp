// DownloadToFile against a loopback server of the test's own, the
// connection decision, the installation identifier and the service hosts.

#include "fixtures/HttpTestServer.h"
#include "fixtures/TestSupport.h"
#include "online/WebService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTest>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Registers the vector type so it can be a QTest data column.
Q_DECLARE_METATYPE(std::vector<tolvane::InterfaceAddress>)

using namespace tolvane;
using tolvane::test::HttpTestServer;
using tolvane::test::TestFolder;

namespace {

// Each failing case compares the target file with this text afterwards, to show it was left as it
// was.
const QByteArray OldContents = "old contents that must survive\n";

// Limits that let the time-out cases end quickly.
DownloadLimits quickLimits() {
    // The total time-out is shorter than the connect time-out, so a stalled server ends the
    // download at 1500 ms.
    DownloadLimits l;
    l.connectTimeoutMs = 2000;
    l.totalTimeoutMs = 1500;
    return l;
}

// Names in the folder other than the ones given: leftovers of a download.
QStringList strayEntries(const TestFolder& folder, const QStringList& expected) {
    // Hidden entries are listed too, so a hidden temporary file left by a download is counted. The
    // "." and ".." entries are skipped.
    QStringList names =
        QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& e : expected)
        names.removeAll(e);
    return names;
}

// Builds an IPv4 entry from its four bytes in order. For example, {192, 168, 1, 5} gives the
// 4-byte address 192.168.1.5.
InterfaceAddress v4(unsigned flags, std::initializer_list<int> bytes) {
    InterfaceAddress a;
    a.flags = flags;
    a.family = AF_INET;
    for (int b : bytes)
        a.address.append(static_cast<char>(b));
    return a;
}

InterfaceAddress v6(unsigned flags, const char* text) {
    InterfaceAddress a;
    a.flags = flags;
    a.family = AF_INET6;
    // Parses the text into the 16 raw bytes of the address.
    const Q_IPV6ADDR raw = QHostAddress(QString::fromLatin1(text)).toIPv6Address();
    a.address = QByteArray(reinterpret_cast<const char*>(raw.c), 16);
    return a;
}

// An interface needs both flags to count; the rows with IFF_UP alone are not connected.
constexpr unsigned Live = IFF_UP | IFF_RUNNING;

// Every address of a Services, in its declared order.
QStringList addresses(const Services& s) {
    // The order is the same for every Services, so two lists compare field by field across all
    // nine addresses.
    return {s.main,    s.radio,        s.site,        s.lyrics,   s.facebook,
            s.twitter, s.facebookPage, s.twitterPage, s.directory};
}

} // namespace

class TestWebService : public QObject {
    Q_OBJECT

private slots:
    // The data functions call server_->url(), so the server must exist before them. initTestCase
    // runs before any of them.
    void initTestCase() { server_ = std::make_unique<HttpTestServer>(); }
    void cleanupTestCase() { server_.reset(); }

    // ---- DownloadToFile: successes ----

    void downloadToFile_completeBodyReplacesFile() {
        TestFolder folder;
        folder.write("target.dat", OldContents);
        // 200000 bytes arrive whole, and no temporary file is left next to the target.
        QVERIFY(DownloadToFile(server_->url("/body?size=200000"), folder.file("target.dat")));
        QCOMPARE(folder.read("target.dat"), HttpTestServer::Pattern(200000));
        QCOMPARE(strayEntries(folder, {"target.dat"}), QStringList());
    }

    void downloadToFile_createsMissingTargetAndAcceptsBodyEndedByClose() {
        TestFolder folder;
        // /nolength sends no length, so the body ends only when the server closes the connection.
        QVERIFY(DownloadToFile(server_->url("/nolength?size=5000"), folder.file("new.dat")));
        QCOMPARE(folder.read("new.dat"), HttpTestServer::Pattern(5000));
    }

    void downloadToFile_emptyBodyGivesEmptyFile() {
        TestFolder folder;
        folder.write("target.dat", OldContents);
        // An empty body replaces the old file with an empty one; it does not keep the old
        // contents.
        QVERIFY(DownloadToFile(server_->url("/empty"), folder.file("target.dat")));
        QVERIFY(folder.exists("target.dat"));
        QCOMPARE(folder.read("target.dat"), QByteArray());
    }

    void downloadToFile_followsRedirectsUpToTheLimit() {
        TestFolder folder;
        DownloadLimits limits = quickLimits();
        // Five hops with a limit of 5 succeed. The failure rows use /redirect/6 to go one past the
        // limit.
        limits.maxRedirects = 5;
        QVERIFY(DownloadToFile(server_->url("/redirect/5"), folder.file("r.dat"), limits));
        QCOMPARE(folder.read("r.dat"), QByteArray("arrived"));
    }

    // Addresses are joined from texts such as song titles: blanks, a lone
    // "%" and non-ASCII letters must reach the server percent-encoded,
    // while delimiters and escapes already present pass unchanged.
    void downloadToFile_encodesCharactersAUrlCannotCarry() {
        TestFolder folder;
        const QString url =
            server_->url(QStringLiteral("/echo?name=Daft Punk - \u00c9t\u00e9 100%&x=a%20b"));
        QVERIFY(DownloadToFile(url, folder.file("echo.dat")));
        // "É" becomes its UTF-8 bytes %C3%89, a lone "%" becomes %25, and a blank becomes %20. The
        // "%20" already in x stays as it is.
        QCOMPARE(server_->lastTarget(),
                 QByteArray("/echo?name=Daft%20Punk%20-%20%C3%89t%C3%A9%20100%25&x=a%20b"));
        // /echo answers with the request target as its body.
        QCOMPARE(folder.read("echo.dat"), server_->lastTarget());
    }

    // ---- DownloadToFile: every failure leaves the old file untouched ----

    void downloadToFile_failureKeepsOldFile_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<int>("maxRedirects");

        // 64 MiB is large enough that only the two size rows meet the limit.
        const qint64 big = 64 * 1024 * 1024;
        QTest::newRow("404") << server_->url("/status/404") << big << 5;
        QTest::newRow("500") << server_->url("/status/500") << big << 5;
        // UnusedPort gives a port that nothing listens on, so the connection is refused.
        QTest::newRow("connection refused")
            << QStringLiteral("http://127.0.0.1:%1/x").arg(test::UnusedPort()) << big << 5;
        QTest::newRow("body shorter than its length") << server_->url("/truncated") << big << 5;
        QTest::newRow("chunked body cut short") << server_->url("/chunked-truncated") << big << 5;
        QTest::newRow("server never answers") << server_->url("/stall") << big << 5;
        QTest::newRow("body trickles past the time-out") << server_->url("/trickle") << big << 5;
        // Both bodies are 5000 bytes against a 4096-byte limit. One announces its length and the
        // other does not.
        QTest::newRow("announced body over the size limit")
            << server_->url("/body?size=5000") << qint64(4096) << 5;
        QTest::newRow("unannounced body over the size limit")
            << server_->url("/nolength?size=5000") << qint64(4096) << 5;
        QTest::newRow("too many redirects") << server_->url("/redirect/6") << big << 5;
        QTest::newRow("redirect without a target") << server_->url("/redirect-nowhere") << big << 5;
        // Schemes other than http, an empty address and an address without a host must all fail.
        QTest::newRow("file scheme") << QStringLiteral("file:///etc/hostname") << big << 5;
        QTest::newRow("ftp scheme") << QStringLiteral("ftp://127.0.0.1/x") << big << 5;
        QTest::newRow("empty address") << QString() << big << 5;
        QTest::newRow("no host") << QStringLiteral("http:///path") << big << 5;
    }

    void downloadToFile_failureKeepsOldFile() {
        QFETCH(QString, url);
        QFETCH(qint64, maxBytes);
        QFETCH(int, maxRedirects);
        TestFolder folder;
        folder.write("target.dat", OldContents);
        DownloadLimits limits = quickLimits();
        limits.maxBytes = maxBytes;
        limits.maxRedirects = maxRedirects;

        QVERIFY(!DownloadToFile(url, folder.file("target.dat"), limits));
        QCOMPARE(folder.read("target.dat"), OldContents);
        // No partial or temporary file remains after any failure.
        QCOMPARE(strayEntries(folder, {"target.dat"}), QStringList());
    }

    void downloadToFile_failureLeavesNoFileWhereNoneWas() {
        TestFolder folder;
        QVERIFY(!DownloadToFile(server_->url("/status/404"), folder.file("none.dat")));
        // A failed download does not create the target when there was none.
        QVERIFY(!folder.exists("none.dat"));
        QCOMPARE(strayEntries(folder, {}), QStringList());
    }

    // A server that never completes must not hold the caller beyond the
    // total time-out (with a generous margin for a loaded machine).
    void downloadToFile_stalledServerEndsAtTheTimeOut() {
        TestFolder folder;
        DownloadLimits limits = quickLimits();
        // The 6000 ms bound leaves a wide margin over the 700 ms time-out.
        limits.totalTimeoutMs = 700;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!DownloadToFile(server_->url("/stall"), folder.file("t.dat"), limits));
        QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
    }

    void downloadToFile_unwritableTargetFails() {
        TestFolder folder;
        // A folder in the target's place makes the download fail and stays a folder.
        QDir().mkpath(folder.file("adir"));
        QVERIFY(!DownloadToFile(server_->url("/body?size=10"), folder.file("adir")));
        QVERIFY(QFileInfo(folder.file("adir")).isDir());
        // A missing parent folder makes the download fail and is not created.
        QVERIFY(!DownloadToFile(server_->url("/body?size=10"), folder.file("missing/t.dat")));
        QVERIFY(!folder.exists("missing"));
    }

    // ---- IsConnected ----

    void hasUsableInterface_data() {
        QTest::addColumn<std::vector<InterfaceAddress>>("addresses");
        QTest::addColumn<bool>("expected");

        const unsigned lo = Live | IFF_LOOPBACK;
        QTest::newRow("nothing") << std::vector<InterfaceAddress>{} << false;
        QTest::newRow("loopback only")
            << std::vector{v4(lo, {127, 0, 0, 1}), v6(lo, "::1")} << false;
        QTest::newRow("ethernet with IPv4") << std::vector{v4(Live, {192, 168, 1, 5})} << true;
        QTest::newRow("ethernet with global IPv6") << std::vector{v6(Live, "2001:db8::5")} << true;
        // IFF_UP without IFF_RUNNING counts as not connected.
        QTest::newRow("interface down") << std::vector{v4(IFF_UP, {192, 168, 1, 5})} << false;
        QTest::newRow("interface up without carrier")
            << std::vector{v4(IFF_UP, {10, 0, 0, 2})} << false;
        // Link-local addresses, 169.254 for IPv4 and fe80:: for IPv6, do not count.
        QTest::newRow("link-local IPv4 only") << std::vector{v4(Live, {169, 254, 3, 4})} << false;
        QTest::newRow("link-local IPv6 only") << std::vector{v6(Live, "fe80::1")} << false;
        InterfaceAddress packet;
        packet.flags = Live;
        // A link-layer entry carries no IP address and does not count.
        packet.family = AF_PACKET;
        QTest::newRow("link layer entry only") << std::vector{packet} << false;
        // One usable entry is enough, wherever it stands in the list.
        QTest::newRow("loopback then ethernet")
            << std::vector{v4(lo, {127, 0, 0, 1}), v6(Live, "fe80::1"), v4(Live, {10, 1, 2, 3})}
            << true;
        // The loopback flag rules an interface out even when its address is an outside one.
        QTest::newRow("loopback flag with an outside address")
            << std::vector{v4(lo, {10, 1, 2, 3})} << false;
    }

    void hasUsableInterface() {
        QFETCH(std::vector<InterfaceAddress>, addresses);
        QFETCH(bool, expected);
        QCOMPARE(HasUsableInterface(addresses), expected);
    }

    // The real reading of the interfaces agrees with Qt's own view of them.
    void isConnected_agreesWithQtInterfaceList() {
        // Applies the same rules through Qt: the interface is up, running and not loopback, with
        // an address that is neither loopback nor link-local.
        bool expected = false;
        for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
            const auto f = i.flags();
            if (!(f & QNetworkInterface::IsUp) || !(f & QNetworkInterface::IsRunning) ||
                (f & QNetworkInterface::IsLoopBack))
                continue;
            for (const QNetworkAddressEntry& e : i.addressEntries()) {
                const QHostAddress a = e.ip();
                if (!a.isLoopback() && !a.isLinkLocal())
                    expected = true;
            }
        }
        QCOMPARE(IsConnected(), expected);
    }

    // ---- InstallationId ----

    void installationId_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("expected");

        // The first eight characters are upper-cased.
        QTest::newRow("usual") << QByteArray("0123abcd456789ef0123456789abcdef\n") << "0123ABCD";
        QTest::newRow("upper case kept") << QByteArray("DEADBEEF00000000\n") << "DEADBEEF";
        // The characters are kept as text, not read as a number, so leading zeros stay.
        QTest::newRow("leading zeros kept") << QByteArray("000000a1ffff\n") << "000000A1";
        QTest::newRow("no line break") << QByteArray("89abcdef") << "89ABCDEF";
        // Fewer than eight hexadecimal digits, or any other character among the first eight, gives
        // eight zeros.
        QTest::newRow("empty") << QByteArray() << "00000000";
        QTest::newRow("too short") << QByteArray("abc\n") << "00000000";
        QTest::newRow("not hexadecimal") << QByteArray("zz23abcd4567\n") << "00000000";
        // The length is given explicitly because the contents hold a zero byte.
        QTest::newRow("binary junk") << QByteArray("\x01\xff\x00\x10garbage", 11) << "00000000";
    }

    void installationId() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, expected);
        TestFolder folder;
        folder.write("machine-id", contents);
        QCOMPARE(InstallationId(folder.file("machine-id")), expected);
    }

    void installationId_unreadableGivesZeros() {
        TestFolder folder;
        // A missing file and a folder at the path both give eight zeros.
        QCOMPARE(InstallationId(folder.file("nothing-here")), QStringLiteral("00000000"));
        QDir().mkpath(folder.file("a-folder"));
        QCOMPARE(InstallationId(folder.file("a-folder")), QStringLiteral("00000000"));
    }

    void installationId_ofThisMachineFollowsItsMachineId() {
        QFile file(QStringLiteral("/etc/machine-id"));
        if (!file.open(QIODevice::ReadOnly))
            QSKIP("this machine has no readable /etc/machine-id");
        // Expects the file's first eight characters, upper-cased. The test is skipped when the
        // file has fewer than eight.
        const QString expected = QString::fromLatin1(file.read(8)).toUpper();
        if (expected.size() < 8)
            QSKIP("/etc/machine-id is empty here");
        QCOMPARE(InstallationId(), expected);
    }

    // ---- Services ----

    // A missing file, or one that cannot be read (a folder in its place),
    // gives every built-in address.
    void services_missingOrUnreadableFileGivesDefaults() {
        TestFolder folder;
        // Tried twice: first with no file, then with a folder at the file's path. Both times all
        // nine addresses equal the defaults.
        QCOMPARE(addresses(Services::FromProgramFolder()), addresses(Services::Defaults()));
        QDir().mkpath(folder.file("settings/services.dat"));
        QCOMPARE(addresses(Services::FromProgramFolder()), addresses(Services::Defaults()));
    }

    void services_readsKeysAndFillsTheRestWithDefaults() {
        TestFolder folder;
        // Keys in other sections are ignored. Section and key names match in any case. Blanks and
        // quotes around values are removed, and trailing slashes are dropped. An empty value falls
        // back to the default.
        folder.write("settings/services.dat", "[other]\r\nmain=http://wrong.example\r\n"
                                              "[SERVICES]\r\n"
                                              "MAIN = http://127.0.0.1:8080/ \r\n"
                                              "radio=\"http://127.0.0.1:9090\"\r\n"
                                              "site=\r\n"
                                              "lyrics=http://127.0.0.1:7070//\r\n");
        const Services s = Services::FromProgramFolder();
        const Services d = Services::Defaults();
        QCOMPARE(s.main, QStringLiteral("http://127.0.0.1:8080"));
        QCOMPARE(s.radio, QStringLiteral("http://127.0.0.1:9090"));
        QCOMPARE(s.site, d.site);
        QCOMPARE(s.lyrics, QStringLiteral("http://127.0.0.1:7070"));
        QCOMPARE(s.facebook, d.facebook);
        QCOMPARE(s.twitterPage, d.twitterPage);
    }

    // The shipped file and the built-in addresses must not drift apart: a
    // lost services.dat should change nothing.
    void services_shippedFileMatchesDefaults() {
        const Services s =
            Services::Load(test::sourceDir() + QStringLiteral("/data/settings/services.dat"));
        const Services d = Services::Defaults();
        QCOMPARE(addresses(s), addresses(d));

        // The radio site's two names differ by one leading label.
        const QString r1 = QUrl(d.radio).host();
        const QString r2 = QUrl(d.site).host();
        // The site's host must be the radio host with exactly one more label in front, with no dot
        // inside that label.
        QVERIFY(r2.endsWith(u'.' + r1) && !r2.chopped(r1.size() + 1).contains(u'.'));
        // Six of the addresses must be valid http or https addresses with no path. The two page
        // addresses and the directory address are not checked this way.
        for (const QString& host : {d.main, d.radio, d.site, d.lyrics, d.facebook, d.twitter}) {
            const QUrl url(host);
            QVERIFY2(url.isValid() && url.scheme().startsWith(u"http") && url.path().isEmpty(),
                     qPrintable(host));
        }
    }

private:
    // One server is shared by every test in the class.
    std::unique_ptr<HttpTestServer> server_;
};

// None of these tests needs a window, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestWebService)
#include "test_webservice.moc"
