#include "installerfile.h"

#include <QtTest>

class TestInstallerFile : public QObject
{
    Q_OBJECT

private slots:
    void allowedUrl_data();
    void allowedUrl();
    void write_data();
    void write();
    void unwritablePath_data();
    void unwritablePath();
};

void TestInstallerFile::allowedUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<bool>("allowed");

    const QString https = QStringLiteral("https://vostan.tv");
    const QString local = QStringLiteral("http://127.0.0.1:8123");

    QTest::newRow("https elsewhere") << "https://cdn.example.org/a/setup.exe" << https << true;
    QTest::newRow("https upper-case scheme")
        << "HTTPS://cdn.example.org/setup.exe" << https << true;
    QTest::newRow("plain http elsewhere") << "http://cdn.example.org/setup.exe" << https << false;
    QTest::newRow("plain http to https origin host") << "http://vostan.tv/s.exe" << https << false;
    QTest::newRow("http origin itself") << "http://127.0.0.1:8123/downloads/s.exe" << local << true;
    QTest::newRow("http origin, other port") << "http://127.0.0.1:8124/s.exe" << local << false;
    QTest::newRow("http origin, no port vs 80") << "http://127.0.0.1:80/s.exe"
                                                << "http://127.0.0.1" << true;
    QTest::newRow("origin host as prefix")
        << "http://127.0.0.1.example.org:8123/s.exe" << local << false;
    QTest::newRow("origin as user info")
        << "http://127.0.0.1:8123@example.org/s.exe" << local << false;
    QTest::newRow("ftp") << "ftp://vostan.tv/s.exe" << https << false;
    QTest::newRow("file") << "file:///tmp/s.exe" << https << false;
    QTest::newRow("empty") << "" << https << false;
    QTest::newRow("relative path") << "/downloads/s.exe" << https << false;
    QTest::newRow("https without host") << "https:///s.exe" << https << false;
}

void TestInstallerFile::allowedUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, origin);
    QFETCH(bool, allowed);

    // The window parses the manifest's url the same tolerant way.
    QCOMPARE(isAllowedInstallerUrl(QUrl(url, QUrl::TolerantMode), QUrl(origin)), allowed);
}

void TestInstallerFile::write_data()
{
    QTest::addColumn<QByteArray>("previous"); // null: no file before
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("expectedLength");
    QTest::addColumn<bool>("ok");

    const QByteArray binary("MZ\x00\x01\xff\r\n\x1a", 8);
    const QByteArray old("old installer");

    QTest::newRow("exact length") << QByteArray() << binary << qint64(8) << true;
    QTest::newRow("unknown length") << QByteArray() << binary << qint64(-1) << true;
    QTest::newRow("replaces previous") << old << binary << qint64(8) << true;
    QTest::newRow("short of announced length") << old << binary.left(5) << qint64(8) << false;
    QTest::newRow("longer than announced") << old << binary << qint64(4) << false;
    QTest::newRow("empty body") << old << QByteArray() << qint64(-1) << false;
}

void TestInstallerFile::write()
{
    QFETCH(QByteArray, previous);
    QFETCH(QByteArray, body);
    QFETCH(qint64, expectedLength);
    QFETCH(bool, ok);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("VostanPlayer_Update.exe"));
    if (!previous.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(previous), previous.size());
    }

    QCOMPARE(writeInstallerFile(path, body, expectedLength), ok);

    const QByteArray expected = ok ? body : previous;
    QCOMPARE(QFileInfo::exists(path), !expected.isNull());
    if (!expected.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), expected);
    }
    // No half-written temporary file is left beside it.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left.size(), expected.isNull() ? 0 : 1);
}

void TestInstallerFile::unwritablePath_data()
{
    QTest::addColumn<QString>("relativePath");

    // Permission bits do not stop root, so the folders are made impossible instead.
    QTest::newRow("parent is a file") << "plain/VostanPlayer_Update.exe";
    QTest::newRow("parent missing") << "missing/VostanPlayer_Update.exe";
}

void TestInstallerFile::unwritablePath()
{
    QFETCH(QString, relativePath);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile plain(dir.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();

    QVERIFY(!writeInstallerFile(dir.filePath(relativePath), QByteArray("MZ"), 2));
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("plain"))).size(), qint64(0));
}

QTEST_APPLESS_MAIN(TestInstallerFile)
#include "tst_installerfile.moc"
