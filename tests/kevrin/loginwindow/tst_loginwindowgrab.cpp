/*
 * Builds the login windows under the skin read from the resources, saves pictures of them, and
 * compares grabs taken with the whole skin, with its login part and with none. initTestCase fills
 * m_sheet, m_folder and m_config for the later tests and leaves the whole sheet set on the
 * application. The comparing tests get their windows by name from makeWindow, while picture
 * changes the application's sheet and leaves it changed, so its caller has to put the whole one
 * back. Other tests read the sheet's text itself: where it is cut, and which object names turn up
 * after the cut.
 */
#include "testenvironment.h"

#include "fakeupdatecheck.h"
#include "grabsupport.h"

#include "base/locale.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/loginwindow/autologinwindow.h"
#include "kevrin/loginwindow/loginbodywidget.h"
#include "kevrin/loginwindow/loginskin.h"
#include "kevrin/loginshared/loginedit.h"
#include "kevrin/loginwindow/logineditwidget.h"
#include "kevrin/loginwindow/logintabbutton.h"
#include "kevrin/loginwindow/loginverifywidget.h"
#include "kevrin/loginwindow/loginwindow.h"
#include "kevrin/loginwindow/resetpassworddlg.h"
#include "kevrin/plogin/storedlogin.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/secretstore.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QThreadPool>
#include <QtTest>

#include <memory>

// Pictures of the login windows under the skin, written next to this test program in
// "grabs/" for a look by eye; and the skin's login window part, which the client sets alone
// until the login window's first frame, checked to style them exactly as the whole skin does.
class TstLoginWindowGrab : public QObject {
    Q_OBJECT

private:
    QString m_folder;
    QString m_sheet;
    // Owned here while setStoredLoginConfig gets the bare pointer, so cleanupTestCase sets that to
    // null before this object goes away.
    std::unique_ptr<VX::GlobalConfig> m_config;

    void save(QWidget* widget, const QString& name) { VX::Test::saveGrab(widget, m_folder, name, 8); }

    // Returns the window unshown. "code page" has no branch of its own: any name not matched below
    // gives a login window left on the page it opens with, so a misspelt name does not fail here.
    static std::unique_ptr<QWidget> makeWindow(const QString& name)
    {
        if (name == QLatin1String("reset dialog")) {
            auto dialog = std::make_unique<VX::ResetPasswordDlg>();
            dialog->setAccount(QStringLiteral("13800138000"));
            return dialog;
        }
        if (name == QLatin1String("automatic login"))
            return std::make_unique<VX::AutoLoginWindow>(QStringLiteral("13800138000"),
                                                         QStringLiteral("d6b0ab7f1c8ab8f514db9a6d85de160a"), 2);
        auto window = std::make_unique<VX::LoginWindow>();
        window->setUpdateCheck(new VX::Test::FakeUpdateCheck);
        if (name == QLatin1String("password page"))
            window->passwordTab()->click();
        return window;
    }

    // The sheet is set before the window is built, so no widget ever sees the previous one. The
    // window dies on return; the image does not depend on it.
    static QImage picture(const QString& name, const QString& sheet)
    {
        qApp->setStyleSheet(sheet);
        std::unique_ptr<QWidget> window = makeWindow(name);
        window->show();
        // Lets events queued by showing the window run before the grab.
        QCoreApplication::processEvents();
        return window->grab().toImage();
    }

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QFile css(QStringLiteral(":/skin.css"));
        QVERIFY(css.open(QIODevice::ReadOnly));
        m_sheet = QString::fromUtf8(css.readAll());
        qApp->setStyleSheet(m_sheet);
        m_folder = VX::Test::grabFolder();
        m_config = std::make_unique<VX::GlobalConfig>(QDir::home().filePath(QStringLiteral("grab.ini")),
                                                      std::make_shared<VX::MemorySecretStore>());
        VX::setStoredLoginConfig(m_config.get());
        // Requests go nowhere: no server is needed for pictures.
        qputenv("VX_SERVER_OVERRIDE", "127.0.0.1:9");
    }

    void cleanupTestCase()
    {
        // The automatic login window's avatar is scaled on a pool thread into a pixmap, which
        // needs the application object.
        QThreadPool::globalInstance()->waitForDone();
        VX::setStoredLoginConfig(nullptr);
    }

    void loginWindow()
    {
        auto* window = new VX::LoginWindow;
        window->setUpdateCheck(new VX::Test::FakeUpdateCheck);
        window->show();
        QTest::keyClicks(window->codePage()->phoneField()->edit(), QStringLiteral("13800138000"));
        save(window, QStringLiteral("loginwindow_code.png"));
        // One window gives both pictures; the click moves it from the code page to the password
        // page in between.
        window->passwordTab()->click();
        QTest::keyClicks(window->passwordPage()->secondField()->edit(), QStringLiteral("abc12345"));
        save(window, QStringLiteral("loginwindow_password.png"));
        delete window;
    }

    void resetDialog()
    {
        VX::ResetPasswordDlg dialog;
        dialog.setAccount(QStringLiteral("13800138000"));
        dialog.show();
        save(&dialog, QStringLiteral("resetpassworddlg.png"));
    }

    void autoLoginWindow()
    {
        VX::AutoLoginWindow window(QStringLiteral("13800138000"), QStringLiteral("d6b0ab7f1c8ab8f514db9a6d85de160a"), 2);
        window.show();
        window.setOnState(VX::AutoLoginWindow::Logining);
        // The state was set by hand, with no login behind it. Waiting runs the event loop, so that
        // timers and queued work get their turn before the picture.
        QTest::qWait(200);
        save(&window, QStringLiteral("autologinwindow_logining.png"));
        window.setOnState(VX::AutoLoginWindow::NetError);
        QTest::qWait(100);
        save(&window, QStringLiteral("autologinwindow_neterror.png"));
    }

    // The part must be a true prefix, because restNamesNoLoginWidget takes everything after its
    // length as the rest. The tab button's id shows that the cut does not come too early, the size
    // limit that it does not come too late.
    void partIsTheSheetsBeginning()
    {
        const QString part = VX::LoginSkin::loginPart(m_sheet);
        QVERIFY(part.contains(QStringLiteral("#LoginTabButton_verify")));
        QVERIFY(!part.contains(VX::LoginSkin::PartEnd));
        QVERIFY(part.size() < m_sheet.size() / 2);
        QVERIFY(m_sheet.startsWith(part));
        // A sheet without the end is its own part.
        const QString plain = QStringLiteral("QLabel { color: #333333; }");
        QCOMPARE(VX::LoginSkin::loginPart(plain), plain);
    }

    // The automatic login window has no row here; its object names are looked at in
    // restNamesNoLoginWidget.
    void loginWindowsLookTheSame_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("code page") << QStringLiteral("code page");
        QTest::newRow("password page") << QStringLiteral("password page");
        QTest::newRow("reset dialog") << QStringLiteral("reset dialog");
    }

    void loginWindowsLookTheSame()
    {
        QFETCH(QString, window);
        const QImage whole = picture(window, m_sheet);
        const QImage part = picture(window, VX::LoginSkin::loginPart(m_sheet));
        const QImage unstyled = picture(window, QString());
        // Put back before the first check: a failing check returns at once, and the next tests
        // would then run without any style.
        qApp->setStyleSheet(m_sheet);
        // Two null images would compare equal, so this has to hold before the comparison means
        // anything.
        QVERIFY(!whole.isNull());
        QCOMPARE(part, whole);
        // The skin shows in the picture at all.
        QVERIFY(unstyled != whole);
    }

    // Guards later edits: no rule after the part names a widget of the login windows.
    void restNamesNoLoginWidget()
    {
        QSet<QString> names;
        for (const QString& window : {QStringLiteral("code page"), QStringLiteral("password page"),
                                      QStringLiteral("reset dialog"), QStringLiteral("automatic login")}) {
            const std::unique_ptr<QWidget> widget = makeWindow(window);
            // findChildren does not return the widget it is called on, so the window's own name is
            // added separately.
            names.insert(widget->objectName());
            const QList<QWidget*> children = widget->findChildren<QWidget*>();
            for (const QWidget* child : children)
                names.insert(child->objectName());
        }
        // Widgets without an object name have all added the empty string, which is no id.
        names.remove(QString());
        // Shows that names were really collected; with an empty set the last check would pass
        // whatever the sheet says.
        QVERIFY(names.contains(QStringLiteral("LoginEditWidget_edit")));

        const QString rest = m_sheet.mid(VX::LoginSkin::loginPart(m_sheet).size());
        QStringList named;
        // Also matches colours that begin with a letter: "#ffffff" gives "ffffff", while "#333333"
        // gives nothing. That does no harm, since a match counts only when a widget bears that
        // name.
        QRegularExpressionMatchIterator ids = QRegularExpression(QStringLiteral("#([A-Za-z_][A-Za-z0-9_-]*)")).globalMatch(rest);
        while (ids.hasNext()) {
            const QString id = ids.next().captured(1);
            if (names.contains(id))
                named << id;
        }
        // The ids found are printed together, so one run shows each rule that has to move into the
        // login part.
        QVERIFY2(named.isEmpty(), qPrintable(named.join(QLatin1Char(' '))));
    }
};

VX_TEST_MAIN(TstLoginWindowGrab)
#include "tst_loginwindowgrab.moc"
