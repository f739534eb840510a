/*
 * Checks what the program reports about the machine it runs on: system name and edition, wireless
 * state, display scale and the texts for numeric type codes. Functions that take a path are
 * pointed at files and folders built in one temporary directory, so their results do not depend on
 * the real system. Where the real system is read, the expected value comes from Qt or only has to
 * be non-empty. Some functions change state of the whole process, the edition text and the loaded
 * locale, so the order of the tests matters for them.
 */
#include "base/locale.h"
#include "base/systeminfo.h"

#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QScreen>

class TestSystemInfo : public QObject {
    Q_OBJECT

private:
    // Shared by all test functions and removed with the object. The names below start with
    // os-release-, edition- or net- so that one test does not read the files of another.
    QTemporaryDir m_dir;

    // Creates missing parent folders, so a name such as net-x/eth0/operstate works. The path is
    // returned even when the file could not be opened; such a failure then shows in the caller's
    // comparison. The file is closed on return, so its content is on disk before anyone reads it.
    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
        return path;
    }

private slots:
    void brand() { QCOMPARE(VX::SystemInfo::GetBrand(), std::string("PC")); }

    void modelFromOsRelease_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("model");
        // PRETTY_NAME is preferred, although NAME comes first in the file.
        QTest::newRow("pretty name quoted")
            << QByteArray("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n")
            << "Debian GNU/Linux 12 (bookworm)";
        // The file holds 'My \"OS\" 1': the outer single quotes go, and each backslash goes while
        // the quote after it stays.
        QTest::newRow("single quotes and escapes")
            << QByteArray("PRETTY_NAME='My \\\"OS\\\" 1'\n") << "My \"OS\" 1";
        // Without PRETTY_NAME the model is NAME and VERSION joined by a blank, and the comment
        // line is passed over.
        QTest::newRow("name and version") << QByteArray("# comment\nNAME=Fedora\nVERSION=\"39 (Server Edition)\"\n")
                                          << "Fedora 39 (Server Edition)";
    }

    void modelFromOsRelease()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, model);
        // The row's name is part of the file name, which gives every row a file of its own.
        const QString path = writeFile(QStringLiteral("os-release-%1").arg(QTest::currentDataTag()), content);
        QCOMPARE(QString::fromStdString(VX::SystemInfo::GetModelFrom(path)), model);
    }

    void modelWithoutOsReleaseFallsBackToQt()
    {
        QCOMPARE(QString::fromStdString(VX::SystemInfo::GetModelFrom(m_dir.path() + "/missing")),
                 QSysInfo::prettyProductName());
        // This reads the machine's own data, so only the presence of some text can be checked.
        QVERIFY(!VX::SystemInfo::GetModel().empty());
    }

    void editionFromOsRelease_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("edition");
        // VARIANT is preferred to VARIANT_ID, and its inner blank is dropped: "Server Edition"
        // becomes "ServerEdition".
        QTest::newRow("variant") << QByteArray("VARIANT=\"Server Edition\"\nVARIANT_ID=server\n") << "ServerEdition";
        QTest::newRow("variant id only") << QByteArray("VARIANT_ID=workstation\n") << "workstation";
        QTest::newRow("none") << QByteArray("NAME=Debian\n") << "";
    }

    void editionFromOsRelease()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, edition);
        const QString path = writeFile(QStringLiteral("edition-%1").arg(QTest::currentDataTag()), content);
        QCOMPARE(VX::getSystemTypeStringFrom(path), edition);
    }

    void versionStringGainsTheEdition()
    {
        const QString base = QSysInfo::productType() + QSysInfo::productVersion();
        // Holds only while no edition has been set in this process, so no earlier test may call
        // initSystemTypeString or updateString with a text.
        QCOMPARE(VX::getSystemVersionString(), base);
        VX::initSystemTypeString();
        // The edition may arrive after the call above has returned, so both sides are evaluated
        // again until they agree or the wait runs out.
        QTRY_COMPARE(VX::getSystemVersionString(), base + VX::getSystemTypeString());
        // A new text takes the place of the edition read before; it is not added to it.
        VX::updateString(QStringLiteral("Pro"));
        QCOMPARE(VX::getSystemVersionString(), base + QStringLiteral("Pro"));
        // The text outlives this function, so an empty one is set for the tests that follow.
        VX::updateString(QString());
    }

    void wifiFromSysfs_data()
    {
        QTest::addColumn<QStringList>("interfaces"); // name:wireless:operstate
        QTest::addColumn<bool>("connected");
        QTest::newRow("wired only") << QStringList{"eth0:0:up", "lo:0:unknown"} << false;
        // A wired interface that is up does not count, and a wireless one that is down does not
        // either.
        QTest::newRow("wireless down") << QStringList{"eth0:0:up", "wlan0:1:down"} << false;
        QTest::newRow("wireless up") << QStringList{"eth0:0:down", "wlp2s0:1:up"} << true;
        // Only the state "up" counts as connected.
        QTest::newRow("wireless dormant") << QStringList{"wlan0:1:dormant"} << false;
        QTest::newRow("no interfaces") << QStringList{} << false;
    }

    void wifiFromSysfs()
    {
        QFETCH(QStringList, interfaces);
        QFETCH(bool, connected);
        const QString root = m_dir.path() + QStringLiteral("/net-") + QString::fromLatin1(QTest::currentDataTag());
        // Made even when the row lists no interface, so that row sees an empty folder and not a
        // missing one.
        QDir().mkpath(root);
        for (const QString& spec : interfaces) {
            const QStringList parts = spec.split(QLatin1Char(':'));
            // writeFile works from the temporary directory, so only the last part of root is
            // passed. The state ends in a line break, as in the real sysfs, and the reader has to
            // cope with it.
            writeFile(QFileInfo(root).fileName() + "/" + parts[0] + "/operstate", parts[2].toLatin1() + "\n");
            // A wireless subfolder is what marks an interface as wireless.
            if (parts[1] == QLatin1String("1"))
                QDir().mkpath(root + "/" + parts[0] + "/wireless");
        }
        QCOMPARE(VX::SystemInfo::GetWifiInfoFrom(root), connected);
    }

    void typeTables_data()
    {
        // Selects the function to call: 0 for system types, 1 for network types, anything else for
        // client types.
        QTest::addColumn<int>("table");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("sys 1") << 0 << 1 << "Windows";
        QTest::newRow("sys 2") << 0 << 2 << "Mac";
        QTest::newRow("sys 3") << 0 << 3 << "iOS- iPhone";
        QTest::newRow("sys 4") << 0 << 4 << "iOS- iPad";
        QTest::newRow("sys 5") << 0 << 5 << "Android-phone";
        QTest::newRow("sys 6") << 0 << 6 << "Android-pad";
        QTest::newRow("sys 7") << 0 << 7 << "WEB";
        // A code without an entry gives an empty text, and so does the program's own system type
        // in the next row.
        QTest::newRow("sys 0") << 0 << 0 << "";
        QTest::newRow("sys own") << 0 << VX::SystemInfo::OwnSystemType << "";
        QTest::newRow("net 2") << 1 << 2 << "2G";
        QTest::newRow("net 3") << 1 << 3 << "3G";
        QTest::newRow("net 4") << 1 << 4 << "4G";
        QTest::newRow("net 5") << 1 << 5 << "Wi-Fi";
        QTest::newRow("net 7") << 1 << 7 << "5G";
        QTest::newRow("net 8") << 1 << 8 << "";
        // Network codes are passed as signed numbers, unlike the two other kinds, so a negative
        // one is tried as well.
        QTest::newRow("net -1") << 1 << -1 << "";
        QTest::newRow("client 10") << 2 << 10 << "PC";
        QTest::newRow("client 30") << 2 << 30 << "Android";
        QTest::newRow("client 50") << 2 << 50 << "iOS";
        QTest::newRow("client 70") << 2 << 70 << "Mac";
        QTest::newRow("client 11") << 2 << 11 << "";
    }

    void typeTables()
    {
        QFETCH(int, table);
        QFETCH(int, code);
        QFETCH(QString, text);
        const QString result = table == 0 ? VX::sysTypeToString(uint(code))
            : table == 1                  ? VX::netTypeToString(code)
                                          : VX::clientTypeToString(uint(code));
        QCOMPARE(result, text);
    }

    void networkTextsComeFromTheLocale()
    {
        // Network types 1 and 6 are left out of the table above because their texts come from the
        // loaded locale. The locale is a single shared instance and keeps these texts for the rest
        // of the run.
        const QString path = writeFile(QStringLiteral("locale.txt"),
                                       "IDS_NO_NETWORK \"no network\"\nIDS_WIRE_NETWORK \"wired\"\n");
        VX::Locale::GetInstance()->LoadFromFile(path);
        QCOMPARE(VX::netTypeToString(1), QStringLiteral("no network"));
        QCOMPARE(VX::netTypeToString(6), QStringLiteral("wired"));
    }

    void screenScaleFactor()
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        // 96 dots per inch count as a scale of 1, so a screen of 144 gives 1.5.
        QCOMPARE(VX::GetScreenScaleFactor(), float(screen->logicalDotsPerInchX() / 96.0));
    }
};

VX_TEST_MAIN(TestSystemInfo)
#include "tst_systeminfo.moc"
