// One client process used by two accounts one after the other, against the local service
// process: sign in, upload, sign out through the menu, sign in as another account, upload.
// What the first account left in the process (the upload library started for it, its upload
// list, its drive listing) must not reach the second. And a sign-in of the same account on
// another client signs this one out.

#include "testenvironment.h"

#include "classclientprocess.h"
#include "localservicefixture.h"
#include "logintestsupport.h"
#include "mainwindowtestsupport.h"
#include "testtime.h"

#include "kevrin/filesystem/globalfilesystemmodel.h"
#include "kevrin/filesystem/upload/filesystemuploadtablemodel.h"
#include "kevrin/loginshared/mainwindowhost.h"
#include "kevrin/mainwindow/mainwindow.h"
#include "kevrin/mainwindow/navmenuwidget.h"
#include "kevrin/mainwindow/navnamedbutton.h"
#include "kevrin/mainwindow/navtype.h"
#include "kevrin/mainwindow/navwidget.h"
#include "kevrin/websocket/globalwebsocketmanager.h"
#include "base/locale.h"

#include <QJsonArray>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

using VX::FileSystemUploadTableModel;
using VX::MainWindow;
using VX::Test::LocalServiceProcess;
namespace NavType = VX::NavType;

namespace {

struct Account {
    QString phone;
    quint32 uid = 0;
    QString password;
};

Account demo(const QString& phone)
{
    const QJsonObject account = LocalServiceProcess::demoAccount(phone);
    return {phone, quint32(account.value(QLatin1String("uid")).toDouble()),
            account.value(QLatin1String("password")).toString()};
}

} // namespace

class TstAccountSwitch : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;
    VX::Test::StoredLoginFixture m_stored;
    QPointer<MainWindow> m_window;
    QTemporaryDir m_files;

    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return path;
    }

    VX::LoginWindow* shownLoginWindow() const
    {
        const auto windows = VX::Test::visibleTopLevels<VX::LoginWindow>();
        return windows.size() == 1 ? windows.first() : nullptr;
    }

    // The login window's password page, filled and sent, as a user does.
    static void signIn(VX::LoginWindow* login, const Account& account)
    {
        login->passwordTab()->click();
        VX::LoginBodyWidget* page = login->passwordPage();
        page->phoneField()->edit()->clear();
        page->secondField()->edit()->clear();
        QTest::keyClicks(page->phoneField()->edit(), account.phone);
        QTest::keyClicks(page->secondField()->edit(), account.password);
        page->loginButton()->click();
    }

    // Waits for the main window of `account`, its push channel signed in.
    bool signedInAs(const Account& account, int pushSignIns)
    {
        if (!QTest::qWaitFor([this] { return !m_window.isNull(); }, VX::Test::scaledTimeout(15000)))
            return false;
        const VX::UserConfig* user = VX::UserConfig::GetInstance();
        if (!user || user->GetUid() != account.uid)
            return false;
        return m_service.waitForLog("push sign-in of uid " + QByteArray::number(account.uid), pushSignIns,
                                    VX::Test::scaledTimeout(10000));
    }

    // Adds the file to the upload list, as the upload dialog does, and waits for its end.
    bool upload(const QString& localPath)
    {
        FileSystemUploadTableModel* list = FileSystemUploadTableModel::instance();
        list->addTask(QStringLiteral("/"), localPath);
        return QTest::qWaitFor(
            [&] {
                for (int row = 0; row < list->rowCount(); ++row) {
                    const VX::UploadFileInfoItem* task = list->taskAt(row);
                    if (task->localPath() == localPath)
                        return task->finished || task->errorType() != VX::UploadErrorNone;
                }
                return false;
            },
            VX::Test::scaledTimeout(20000));
    }

    // The file names in the root folder of the account's drive, as the service lists it.
    QStringList driveFiles(const Account& account) const
    {
        const VX::Test::SignedIn user = m_service.signIn(account.phone, account.password);
        const QJsonObject listing =
            m_service.post(QStringLiteral("/netdisk/cd"), QJsonObject{{QStringLiteral("cd_dir"), QStringLiteral("/")}},
                           &user);
        QStringList names;
        for (const QJsonValue& file : listing.value(QLatin1String("files")).toArray())
            names << file.toObject().value(QLatin1String("filepath")).toString();
        return names;
    }

    void signOutThroughMenu()
    {
        QPointer<MainWindow> window = m_window;
        QTest::mouseClick(window->navWidget()->button(NavType::Menu), Qt::LeftButton);
        window->navWidget()->menuWidget()->quitButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), VX::Test::scaledTimeout(10000));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(m_service.start());
        VX::Test::startClientAgainst(m_service.httpAuthority(), m_service.pushAuthority());
        VX::MainWindowHost::setFactory([this]() -> QWidget* {
            m_window = new MainWindow;
            m_window->setAttribute(Qt::WA_DeleteOnClose);
            return m_window;
        });
        m_stored.begin(QStringLiteral("accountswitch"));
    }

    void cleanupTestCase()
    {
        delete m_window.data();
        m_stored.end();
        VX::MainWindowHost::setFactory(nullptr);
        VX::GlobalWebSocketManager::destroyInstance();
        VX::Test::stopClient();
        m_service.stop();
    }

    // The main case: the second account's upload lands in its own drive, not in the first's,
    // and nothing of the first account's drive is shown once it signed out.
    void uploadAfterSwitchingAccountsLandsInTheNewDrive()
    {
        const Account first = demo(QStringLiteral("13800000003"));
        const Account second = demo(QStringLiteral("13800000004"));
        const QString firstFile = writeFile(QStringLiteral("switch-first.pdf"), QByteArray("%PDF-1.4 first\n", 15));
        const QString secondFile =
            writeFile(QStringLiteral("switch-second.pdf"), QByteArray("%PDF-1.4 second account\n"));
        QVERIFY(!firstFile.isEmpty() && !secondFile.isEmpty());

        VX::Test::signInThroughLoginWindow(first.phone, first.password);
        QVERIFY(signedInAs(first, 1));
        QVERIFY(upload(firstFile));
        const QByteArray reached = "reached the drive: /";
        QVERIFY2(m_service.waitForLog("upload of uid " + QByteArray::number(first.uid) + ' ' + reached
                                          + "switch-first.pdf",
                                      1, VX::Test::scaledTimeout(10000)),
                 m_service.log().right(2000).constData());
        VX::GlobalFileSystemModel* drive = VX::GlobalFileSystemModel::instance();
        QTRY_VERIFY_WITH_TIMEOUT(drive->rowCount() > 0, VX::Test::scaledTimeout(10000));

        signOutThroughMenu();
        // Nothing of the first account stays on show: no upload row, no drive entry.
        QCOMPARE(FileSystemUploadTableModel::instance()->rowCount(), 0);
        QCOMPARE(drive->rowCount(), 0);
        QVERIFY(drive->currentPath.isEmpty());

        VX::LoginWindow* login = nullptr;
        QTRY_VERIFY((login = shownLoginWindow()) != nullptr);
        signIn(login, second);
        QVERIFY(signedInAs(second, 1));
        QVERIFY(upload(secondFile));
        QVERIFY2(m_service.waitForLog("upload of uid " + QByteArray::number(second.uid) + ' ' + reached
                                          + "switch-second.pdf",
                                      1, VX::Test::scaledTimeout(10000)),
                 m_service.log().right(2000).constData());

        const QStringList secondDrive = driveFiles(second);
        QVERIFY2(secondDrive.contains(QStringLiteral("/switch-second.pdf")), qPrintable(secondDrive.join(',')));
        QVERIFY(!secondDrive.contains(QStringLiteral("/switch-first.pdf")));
        const QStringList firstDrive = driveFiles(first);
        QVERIFY(firstDrive.contains(QStringLiteral("/switch-first.pdf")));
        QVERIFY(!firstDrive.contains(QStringLiteral("/switch-second.pdf")));
        // The list shows the second account's upload, finished, and nothing else.
        FileSystemUploadTableModel* list = FileSystemUploadTableModel::instance();
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->taskAt(0)->localPath(), secondFile);
        QVERIFY(list->taskAt(0)->finished);
        signOutThroughMenu();
    }

    // The account signs in on another client (a process of its own, with its push channel):
    // this one is told, signs out and shows the login window with the reason.
    void signingInElsewhereSignsThisClientOut()
    {
        const Account student = demo(QStringLiteral("13800000011"));
        if (VX::LoginWindow* login = shownLoginWindow())
            signIn(login, student);
        else
            VX::Test::signInThroughLoginWindow(student.phone, student.password);
        QVERIFY(signedInAs(student, 1));
        QPointer<MainWindow> window = m_window;

        TwoClients::Client elsewhere;
        elsewhere.start(m_service, student.phone, QString::number(student.uid),
                        {QStringLiteral("--push"), QStringLiteral("--no-class")});
        QTRY_VERIFY2_WITH_TIMEOUT(elsewhere.has("signed in " + QByteArray::number(student.uid)),
                                  TwoClients::tail(elsewhere).constData(), VX::Test::scaledTimeout(20000));
        QVERIFY(m_service.waitForLog("push sign-in of uid " + QByteArray::number(student.uid), 2,
                                     VX::Test::scaledTimeout(10000)));

        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), VX::Test::scaledTimeout(10000));
        QVERIFY(!VX::UserConfig::GetInstance());
        VX::LoginWindow* login = nullptr;
        QTRY_VERIFY((login = shownLoginWindow()) != nullptr);
        QTRY_COMPARE(VX::Test::toastTexts(login),
                     QStringList{VX::Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_FORCE_LOGOUT_CLASSROOM"))});
        QVERIFY(m_service.waitForLog("uid " + QByteArray::number(student.uid)
                                     + " signed in elsewhere: 1 earlier push sessions ended"));
        // The other client stays signed in.
        QVERIFY(!elsewhere.has("forced logout"));
        QCOMPARE(elsewhere.quit(), 0);
    }
};

QTEST_MAIN(TstAccountSwitch)
#include "tst_accountswitch.moc"
