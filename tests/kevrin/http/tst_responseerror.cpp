#include "testenvironment.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/http/responseerror.h"

#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

// Stands in for the main window.
class MainWindowStandIn : public QWidget, public VX::ResponseErrorLogoutTarget {
public:
    QStringList logouts;
    void doLogout(const QString& detail) override { logouts << detail; }
};

// Searches all descendants, so a toast is found only if it is parented somewhere below the given
// widget. Toasts with an interval other than 3000 are skipped, so changing that duration makes the
// comparisons fail as if nothing had been shown.
QStringList toastTexts(const QWidget* widget)
{
    QStringList texts;
    for (const VX::ToastWidget* toast : widget->findChildren<VX::ToastWidget*>()) {
        if (toast->interval() == 3000)
            texts << toast->text();
    }
    return texts;
}

} // namespace

class TestResponseError : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MainWindowStandIn> m_main;
    std::unique_ptr<QWidget> m_page;   // a page inside the main window
    std::unique_ptr<QObject> m_classroom;

private slots:
    void initTestCase() { VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt")); }

    void init()
    {
        m_main = std::make_unique<MainWindowStandIn>();
        // Has no parent, so a sign-out for this page can reach m_main only through the
        // registration, not through the widget tree.
        m_page = std::make_unique<QWidget>();
        VX::registerResponseErrorWindow(m_main.get());
    }

    void cleanup()
    {
        // Runs while the window still exists, so the registration never refers to a destroyed
        // widget. Some tests have already unregistered it, and this is then a second call.
        VX::unregisterResponseErrorWindow(m_main.get());
        m_classroom.reset();
        m_page.reset();
        m_main.reset();
    }

    void logoutCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("logout");
        for (int code : {2, 3, 4, 7, 56})
            QTest::addRow("%d", code) << code << true;
        // Includes the neighbours of the sign-out codes, such as 55 and 57 around 56, so a range
        // check in place of single codes would fail.
        for (int code : {0, 1, 5, 6, 55, 57, -2})
            QTest::addRow("%d", code) << code << false;
    }

    void logoutCodes()
    {
        QFETCH(int, code);
        QFETCH(bool, logout);
        QCOMPARE(VX::isLogoutErrorCode(code), logout);
    }

    void signOutThroughTheMainWindow_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("detail");
        QTest::newRow("3") << 3 << QString::fromUtf8("验证失败，请重新登录");
        QTest::newRow("2") << 2 << QString::fromUtf8("内部错误，请重新登录");
        QTest::newRow("4") << 4 << QString::fromUtf8("验证信息过期，请重新登录");
        // A sign-out code without its own wording gets the generic text with the number appended.
        QTest::newRow("56") << 56 << QString::fromUtf8("未知错误:56");
    }

    void signOutThroughTheMainWindow()
    {
        QFETCH(int, code);
        QFETCH(QString, detail);
        // The server text is passed on purpose: the expected detail depends on the code alone when
        // signing out.
        VX::handleResponseError(code, m_page.get(), QStringLiteral("server text"));
        QCOMPARE(m_main->logouts, QStringList{detail});
        QVERIFY(toastTexts(m_page.get()).isEmpty());
    }

    void openClassShowsAToastInstead_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("server message") << "server text" << "server text";
        // An empty message falls back to the text for code 3, the same one used as the sign-out
        // detail.
        QTest::newRow("no server message") << "" << QString::fromUtf8("验证失败，请重新登录");
    }

    void openClassShowsAToastInstead()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        m_classroom = std::make_unique<QObject>();
        VX::registerClassroomWindow(m_classroom.get(), [] { return VX::ClassroomIds{}; });
        VX::handleResponseError(3, m_page.get(), message);
        QVERIFY(m_main->logouts.isEmpty());
        QCOMPARE(toastTexts(m_page.get()), QStringList{shown});
    }

    void closedClassWindowNoLongerCounts()
    {
        m_classroom = std::make_unique<QObject>();
        VX::registerClassroomWindow(m_classroom.get(), [] { return VX::ClassroomIds{}; });
        QVERIFY(VX::hasClassroomWindow());
        // Destroying the object is enough to end its registration; no unregister call is made.
        m_classroom.reset();
        QVERIFY(!VX::hasClassroomWindow());
        VX::handleResponseError(4, m_page.get(), QString());
        QCOMPARE(m_main->logouts.size(), 1);
    }

    void otherCodesShowAToast_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("10 without message") << 10 << "" << QString::fromUtf8("验证数据格式错误，请联系客服人员");
        QTest::newRow("10 with message") << 10 << "from server" << "from server";
        QTest::newRow("99 without message") << 99 << "" << QString::fromUtf8("未知错误:99");
    }

    void otherCodesShowAToast()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        VX::handleResponseError(code, m_page.get(), message);
        QCOMPARE(toastTexts(m_page.get()), QStringList{shown});
        QVERIFY(m_main->logouts.isEmpty());
    }

    void nullWidgetUsesTheRegisteredWindow()
    {
        VX::handleResponseError(10, nullptr, QStringLiteral("shown on main"));
        QCOMPARE(toastTexts(m_main.get()), QStringList{QStringLiteral("shown on main")});
    }

    void nothingWithoutWidgetOrWindow()
    {
        VX::unregisterResponseErrorWindow(m_main.get());
        VX::handleResponseError(3, nullptr, QString());
        VX::handleResponseError(10, nullptr, QString());
        QVERIFY(m_main->logouts.isEmpty());
        QVERIFY(toastTexts(m_main.get()).isEmpty());
    }

    void loginWindowBeforeSignInDoesNothing()
    {
        VX::unregisterResponseErrorWindow(m_main.get());
        QWidget loginWindow;
        // The top-level window above this field is a plain QWidget and not a logout target, so
        // neither a sign-out nor a toast is expected, even with a message.
        auto* field = new QWidget(&loginWindow);
        VX::handleResponseError(3, field, QStringLiteral("x"));
        QVERIFY(toastTexts(&loginWindow).isEmpty());
        QVERIFY(m_main->logouts.isEmpty());
    }

    void topLevelMainWindowIsFoundWithoutRegistration()
    {
        VX::unregisterResponseErrorWindow(m_main.get());
        // Being a child of m_main, this page has a logout target as its top-level window, which
        // replaces the missing registration. m_main also owns and deletes it.
        auto* page = new QWidget(m_main.get());
        VX::handleResponseError(7, page, QString());
        QCOMPARE(m_main->logouts, QStringList{QString::fromUtf8("验证失败，请重新登录")});
    }

    void unregisteringAnotherWindowKeepsTheRegistration()
    {
        QWidget other;
        // Neither unregistering a different widget nor registering null may displace m_main, so
        // code 2 without a widget still signs out there.
        VX::unregisterResponseErrorWindow(&other);
        VX::registerResponseErrorWindow(nullptr);
        VX::handleResponseError(2, nullptr, QString());
        QCOMPARE(m_main->logouts.size(), 1);
    }

    void entryPointsWithoutChecks()
    {
        m_classroom = std::make_unique<QObject>();
        VX::registerClassroomWindow(m_classroom.get(), [] { return VX::ClassroomIds{}; });
        // An open class would make handleResponseError show a toast, but this entry point signs
        // out regardless.
        VX::logoutForErrorCode(11, m_page.get());
        QCOMPARE(m_main->logouts, QStringList{QString::fromUtf8("手机号码或密码错误")});
        VX::showResponseErrorText(QStringLiteral("plain"), m_page.get());
        VX::showResponseErrorCode(12, m_page.get());
        const QStringList texts = toastTexts(m_page.get());
        // Both toasts exist at once, so their texts are looked up without relying on order.
        QVERIFY(texts.contains(QStringLiteral("plain")));
        QVERIFY(texts.contains(QString::fromUtf8("账号错误，请输入正确的账号")));
    }
};

VX_TEST_MAIN(TestResponseError)
#include "tst_responseerror.moc"
