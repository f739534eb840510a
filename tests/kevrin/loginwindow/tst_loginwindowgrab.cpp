#include "testenvironment.h"

#include "fakeupdatecheck.h"
#include "grabsupport.h"

#include "base/locale.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/loginwindow/autologinwindow.h"
#include "kevrin/loginwindow/loginbodywidget.h"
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
#include <QtTest>

#include <memory>

// Pictures of the login windows under the skin, written next to this test program in
// "grabs/" for a look by eye.
class TstLoginWindowGrab : public QObject {
    Q_OBJECT

private:
    QString m_folder;
    std::unique_ptr<VX::GlobalConfig> m_config;

    void save(QWidget* widget, const QString& name) { VX::Test::saveGrab(widget, m_folder, name, 8); }

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QFile css(QStringLiteral(":/skin.css"));
        QVERIFY(css.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
        m_folder = VX::Test::grabFolder();
        m_config = std::make_unique<VX::GlobalConfig>(QDir::home().filePath(QStringLiteral("grab.ini")),
                                                      std::make_shared<VX::MemorySecretStore>());
        VX::setStoredLoginConfig(m_config.get());
        // Requests go nowhere: no server is needed for pictures.
        qputenv("VX_SERVER_OVERRIDE", "127.0.0.1:9");
    }

    void cleanupTestCase() { VX::setStoredLoginConfig(nullptr); }

    void loginWindow()
    {
        auto* window = new VX::LoginWindow;
        window->setUpdateCheck(new VX::Test::FakeUpdateCheck);
        window->show();
        QTest::keyClicks(window->codePage()->phoneField()->edit(), QStringLiteral("13800138000"));
        save(window, QStringLiteral("loginwindow_code.png"));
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
        QTest::qWait(200);
        save(&window, QStringLiteral("autologinwindow_logining.png"));
        window.setOnState(VX::AutoLoginWindow::NetError);
        QTest::qWait(100);
        save(&window, QStringLiteral("autologinwindow_neterror.png"));
    }
};

VX_TEST_MAIN(TstLoginWindowGrab)
#include "tst_loginwindowgrab.moc"
