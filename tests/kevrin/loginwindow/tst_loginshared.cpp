/*
 * Checks the shared login helpers one at a time: the rule for new passwords, the texts they build,
 * the set-up of a dialog, the reaction to an "app_show" message and the routing of failed code
 * requests. The string table is loaded once, before any test looks a text up by its id. The
 * password and routing tests are table-driven, with a _data slot feeding the slot of the same
 * name. No server is involved: the routing test emits the helper's signals itself and records what
 * reaches its two callbacks.
 */
#include "testenvironment.h"

#include "base/locale.h"
#include "base/widgets/shadowdlg.h"
#include "kevrin/loginshared/loginshared.h"
#include "kevrin/plogin/verifyhttphelper.h"

#include <QWidget>
#include <QtTest>

#include <memory>

class TstLoginShared : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt")); }

    void newPasswordRule_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("eight, letters and digits") << "abcd1234" << true;
        QTest::newRow("seven") << "abc1234" << false;
        // "a1" and 30 more letters make 32 characters, the longest password accepted; the next row
        // has 33 and fails on length alone.
        QTest::newRow("thirty-two") << QString(QStringLiteral("a1") + QString(30, QLatin1Char('b'))) << true;
        QTest::newRow("thirty-three") << QString(QStringLiteral("a1") + QString(31, QLatin1Char('b'))) << false;
        QTest::newRow("letters only") << "abcdefgh" << false;
        QTest::newRow("digits only") << "12345678" << false;
        QTest::newRow("capitals count as letters") << "ABCD1234" << true;
        QTest::newRow("other signs allowed") << "abc!1234" << true;
        // Six ideographs and "12" make eight characters, so the length passes and only the missing
        // letter can reject it.
        QTest::newRow("ideographs are no letters") << QString(QString(6, QChar(0x4E2D)) + QStringLiteral("12")) << false;
        QTest::newRow("empty") << "" << false;
    }

    void newPasswordRule()
    {
        QFETCH(QString, password);
        QFETCH(bool, acceptable);
        QCOMPARE(VX::newPasswordAcceptable(password), acceptable);
    }

    void texts()
    {
        QCOMPARE(VX::newPasswordTip(), QStringLiteral("8-32位字符，且同时包含字母与数字"));
        QCOMPARE(VX::codeRejectedText(QStringLiteral("号码无效")), QStringLiteral("号码无效,请检查手机号是否正确"));
        QCOMPARE(VX::loginText("IDS_APP_NAME"), QStringLiteral("Morvala"));
    }

    void dialogSetUp()
    {
        // Created on the heap because closing it deletes it; a dialog on the stack would be
        // destroyed twice.
        auto* dialog = new VX::ShadowDlg;
        VX::setUpLoginDialog(dialog, 300, 200);
        QCOMPARE(dialog->size(), QSize(300, 200));
        // Equal minimum and maximum sizes mean the user cannot resize the dialog.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Morvala"));
        QVERIFY(!dialog->windowIcon().isNull());
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        QPointer<VX::ShadowDlg> guard(dialog);
        dialog->show();
        dialog->close();
        // close() only posts the deletion, and no event loop runs here, so the event is delivered
        // by hand before the guard is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(guard.isNull());
    }

    void appShowMessage()
    {
        QWidget window;
        VX::raiseOnAppShow(&window, QStringLiteral("other"));
        QVERIFY(!window.isVisible());
        VX::raiseOnAppShow(&window, QStringLiteral("app_show"));
        QVERIFY(window.isVisible());

        window.showMinimized();
        QVERIFY(window.isMinimized());
        // The message is matched with its case, so the capitals leave the window minimized.
        VX::raiseOnAppShow(&window, QStringLiteral("APP_SHOW"));
        QVERIFY(window.isMinimized());
        VX::raiseOnAppShow(&window, QStringLiteral("app_show"));
        QVERIFY(!window.isMinimized());
        QVERIFY(window.isVisible());
    }

    void codeRequestFailures_data()
    {
        QTest::addColumn<bool>("hint");
        QTest::newRow("with hint") << true;
        QTest::newRow("without hint") << false;
    }

    void codeRequestFailures()
    {
        QFETCH(bool, hint);
        VX::VerifyHttpHelper helper;
        // Held by pointer so that it can be destroyed halfway through, while the helper lives on
        // to emit more signals.
        auto context = std::make_unique<QObject>();
        int stops = 0;
        QStringList shown;
        VX::routeCodeRequestFailures(
            &helper, context.get(), [&stops]() { ++stops; }, [&shown](const QString& text) { shown << text; }, hint);

        emit helper.fetchMsgCodeRejected(QStringLiteral("号码无效"));
        QCOMPARE(stops, 1);
        // The hint is appended to a rejection only; the waiting notice below is shown unchanged in
        // both rows.
        QCOMPARE(shown.last(), hint ? QStringLiteral("号码无效,请检查手机号是否正确") : QStringLiteral("号码无效"));

        emit helper.fetchMsgCodeWaitAmonment(QStringLiteral("请稍候"));
        QCOMPARE(stops, 2);
        QCOMPARE(shown.last(), QStringLiteral("请稍候"));

        emit helper.fetchMsgCodeNetError(99, QStringLiteral("down"));
        QCOMPARE(stops, 2); // the countdown goes on after a network fault
        QCOMPARE(shown.last(), VX::loginText("IDS_FETCH_MSG_CODE_NET_ERROR"));
        QVERIFY(!shown.last().isEmpty());
        QCOMPARE(shown.size(), 3);

        emit helper.fetchMsgCodeSucceed();
        // Success calls neither callback for a text, so the list stays at the three failures
        // above.
        QCOMPARE(shown.size(), 3);

        // Once the context is gone nothing is routed any more.
        context.reset();
        emit helper.fetchMsgCodeRejected(QStringLiteral("x"));
        emit helper.fetchMsgCodeNetError(1, QString());
        QCOMPARE(stops, 2);
        QCOMPARE(shown.size(), 3);
    }
};

VX_TEST_MAIN(TstLoginShared)
#include "tst_loginshared.moc"
