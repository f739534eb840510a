#include "testenvironment.h"

#include "mainwindowfixture.h"

#include "base/widgets/commontitlebar.h"
#include "base/widgets/custominputdlg.h"
#include "base/widgets/customlineedit.h"
#include "kevrin/http/avatarsettinghttphelper.h"
#include "kevrin/http/servererrortext.h"
#include "kevrin/mainwindow/navwidget.h"
#include "kevrin/plogin/nicknamevalidator.h"
#include "kevrin/settings/globalconfig.h"

#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using VX::CustomInputDlg;
using VX::MainWindow;
using VX::Test::HttpScript;
using VX::Test::toastTexts;

using VX::Test::text;

namespace {

// Searches the application's top-level widgets, because a prompt is a window of its own even
// though the main window is its parent. The visibility test matters: a prompt closed with
// WA_DeleteOnClose lives on until its deferred deletion runs, and must not be counted meanwhile.
QList<CustomInputDlg*> prompts()
{
    QList<CustomInputDlg*> found;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* prompt = qobject_cast<CustomInputDlg*>(window);
        if (prompt && prompt->isVisible())
            found << prompt;
    }
    return found;
}

QString title(CustomInputDlg* prompt)
{
    return prompt->findChild<VX::CommonTitleBar*>()->titleLabel()->text();
}

// Stands for a real class. A default-constructed CourseInfo is what the tests pass to mean that no
// class is being entered.
VX::CourseInfo course()
{
    VX::CourseInfo c;
    c.course_id = QStringLiteral("c42");
    c.room_id = 42;
    c.host_uid = 4000000009u;
    return c;
}

} // namespace

// Qt Test runs the private slots, calling a test once per row of its _data function. Because
// Q_OBJECT sits in a .cpp file, the .moc include at the end is required.
class TstNickNamePrompt : public QObject {
    Q_OBJECT

private:
    VX::Test::MainWindowFixture m_fixture;
    // Turns null by itself if the window is destroyed, so cleanup() can delete it without tracking
    // who got there first.
    QPointer<MainWindow> m_window;

    // The sign-in comes before the window is opened, so the window starts with nick already in
    // place. Returns null if signing in fails.
    MainWindow* openWindow(const QString& nick)
    {
        VX::Test::signOutUser();
        if (!VX::Test::signInUser(4000000001u, QStringLiteral("13800138000"), nick))
            return nullptr;
        m_window = m_fixture.open();
        return m_window;
    }

    // Typed one character at a time, as a keyboard would, ideographs included.
    void type(CustomInputDlg* prompt, const QString& name)
    {
        // Key events pass through the line edit's validator and length limit one character at a
        // time, whereas setText() would bypass the validator. A rejected character is dropped and
        // typing goes on, so "A n!" ends as "An".
        for (const QChar c : name) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(prompt->edit(), &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(prompt->edit(), &release);
        }
    }

private slots:
    void initTestCase()
    {
        // Tests close and delete windows repeatedly; without this, losing the last visible one
        // could quit the application midway through the run.
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(m_fixture.start());
    }

    void cleanupTestCase() { m_fixture.stop(); }

    void init()
    {
        m_fixture.server().clearRequests();
        m_fixture.server().setReply("/user/nickname", HttpScript::text(200, "{\"code\":0}"));
        // answers() expects this name to be still empty after a refusal, so a value left by an
        // earlier accepted row would break it.
        VX::GlobalConfig::GetInstance()->SetNickName(QString());
    }

    void cleanup()
    {
        // Runs even after a failed check, since QCOMPARE returns early from the test only.
        // Deleting the window takes its child prompts with it; the pointer is null, and the delete
        // harmless, if no window was opened.
        delete m_window.data();
        VX::Test::deleteTopLevels();
        VX::Test::signOutUser();
    }

    void titles_data()
    {
        QTest::addColumn<bool>("forCourse");
        QTest::addColumn<QString>("title");
        QTest::newRow("no course") << false << text("IDS_SET_NAME_TIP");
        QTest::newRow("entering a class") << true << text("IDS_ENTER_ROOM_SET_NAME_TIP");
    }

    void titles()
    {
        QFETCH(bool, forCourse);
        QFETCH(QString, title);
        // "Ann" is acceptable, so the single prompt counted below comes from the explicit call and
        // not from the window asking by itself.
        MainWindow* window = openWindow(QStringLiteral("Ann"));
        window->showNickNameSetting(forCourse ? course() : VX::CourseInfo());
        QCOMPARE(prompts().size(), 1);
        CustomInputDlg* prompt = prompts().first();
        // The fetched local variable title hides the helper of the same name, hence the ::
        // qualifier.
        QCOMPARE(::title(prompt), title);
        QCOMPARE(prompt->parentWidget(), window);
        QVERIFY(prompt->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(!prompt->isModal());
        QCOMPARE(prompt->contentLabel()->text(), text("IDS_SET_NAME_CONTENT_TIP"));
        QCOMPARE(prompt->tipLabel()->text(), text("IDS_SET_NAME_CONSTRAINT"));
        QCOMPARE(prompt->edit()->maxLength(), 12);
        QVERIFY(qobject_cast<const VX::NickNameValidator*>(prompt->edit()->validator()));
        QVERIFY(!prompt->okButton()->isEnabled());
    }

    void shownWhenTheNameIsNotAcceptable_data()
    {
        QTest::addColumn<QString>("nick");
        QTest::addColumn<bool>("asked");
        QTest::newRow("acceptable") << "Ann" << false;
        QTest::newRow("ideographs") << QString(6, QChar(0x674E)) << false;
        QTest::newRow("digits") << "Ann2" << true;
        QTest::newRow("too long") << QString(13, QLatin1Char('a')) << true;
        // The launcher's own rule lets an empty name through.
        QTest::newRow("empty") << "" << false;
    }

    void shownWhenTheNameIsNotAcceptable()
    {
        QFETCH(QString, nick);
        QFETCH(bool, asked);
        MainWindow* window = openWindow(nick);
        window->show();
        // Lets the event loop run before counting. The rows that expect no prompt have no event to
        // wait for, so a fixed delay is used.
        QTest::qWait(20);
        QCOMPARE(prompts().size(), asked ? 1 : 0);
        if (!asked)
            return;
        QCOMPARE(title(prompts().first()), text("IDS_SET_NAME_TIP"));
        // Every show while the name stays unacceptable asks again.
        window->hide();
        window->show();
        QTRY_COMPARE(prompts().size(), 2);
        // The wait above stops as soon as the count reaches two; this pause would expose a third
        // prompt arriving late.
        QTest::qWait(20);
        QCOMPARE(prompts().size(), 2);
    }

    void validator_data()
    {
        // An ideograph weighs two letters against a limit of twelve: six fill it, and five plus
        // "abc" keep "ab", since 10 + 2 = 12. The edit's maxLength of 12 alone would let seven
        // through.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("12 letters") << "abcdefghijKL" << "abcdefghijKL";
        QTest::newRow("13 letters") << "abcdefghijKLm" << "abcdefghijKL";
        QTest::newRow("6 ideographs") << QString(6, QChar(0x674E)) << QString(6, QChar(0x674E));
        QTest::newRow("7 ideographs") << QString(7, QChar(0x674E)) << QString(6, QChar(0x674E));
        QTest::newRow("a digit") << "Ann7" << "Ann";
        QTest::newRow("blank and mark") << "A n!" << "An";
        QTest::newRow("ideographs and letters") << QString(5, QChar(0x674E)) + "abc" << QString(5, QChar(0x674E)) + "ab";
    }

    void validator()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        MainWindow* window = openWindow(QStringLiteral("Ann"));
        window->showNickNameSetting(VX::CourseInfo());
        CustomInputDlg* prompt = prompts().first();
        type(prompt, typed);
        QCOMPARE(prompt->edit()->text(), kept);
        QVERIFY(prompt->okButton()->isEnabled());
    }

    // A class entry refused for the name: the prompt, the service's answer, then what follows.
    void answers_data()
    {
        // The rows cover the HTTP status, the code in the body and its message. A 200 reply that
        // is not JSON is reported as code -1, while a 502 gives a different toast with no detail
        // appended.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("toast");
        QTest::newRow("accepted") << 200 << QByteArray("{\"code\":0}") << true << text("IDS_SET_NAME_SUCCEED");
        QTest::newRow("refused") << 200 << QByteArray("{\"code\":7,\"msg\":\"name taken\"}") << false
                                 << text("IDS_UPDATE_NAME_FAILED") + ", name taken";
        QTest::newRow("refused without a message") << 200 << QByteArray("{\"code\":4}") << false
                                                   << text("IDS_UPDATE_NAME_FAILED") + ", " + VX::serverErrorText(4, QString());
        QTest::newRow("not json") << 200 << QByteArray("<html>") << false
                                  << text("IDS_UPDATE_NAME_FAILED") + ", " + VX::serverErrorText(-1, QString());
        QTest::newRow("transport failure") << 502 << QByteArray("down") << false << text("IDS_SET_NAME_FAILED");
    }

    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(bool, stored);
        QFETCH(QString, toast);
        m_fixture.server().setReply("/user/nickname", HttpScript::text(status, reply));
        MainWindow* window = openWindow(QStringLiteral("Ann2"));
        VX::Test::LauncherStandIn* launcher = m_fixture.launcher;
        QVERIFY(launcher->nameCheck);

        window->EnterRoom(course());
        // The refused attempt is recorded as a launch too, which is why an accepted name leads to
        // two launches and a refusal leaves one.
        QCOMPARE(launcher->launches.size(), 1);
        QCOMPARE(prompts().size(), 1);
        CustomInputDlg* prompt = prompts().first();
        QCOMPARE(title(prompt), text("IDS_ENTER_ROOM_SET_NAME_TIP"));
        type(prompt, QStringLiteral("Bob"));
        // click() runs its slots before returning and the event loop does not turn in between, so
        // the next check sees the state before any reply can be handled.
        prompt->okButton()->click();
        // The prompt closes before the answer.
        QVERIFY(prompts().isEmpty());
        QTRY_COMPARE(VX::Test::requestsTo(m_fixture.server(), "/user/nickname").size(), 1);
        const auto request = VX::Test::requestsTo(m_fixture.server(), "/user/nickname");
        QCOMPARE(QJsonDocument::fromJson(request.first().body).object().value("nick_name").toString(),
                 QStringLiteral("Bob"));
        // The toast shows that the reply has been handled, so the names and launches below can be
        // compared without waiting.
        QTRY_COMPARE(toastTexts(window), QStringList{toast});
        // The request object goes once answered.
        QTRY_VERIFY(window->findChildren<VX::AvatarSettingHttpHelper*>().isEmpty());

        const QString nick = stored ? QStringLiteral("Bob") : QStringLiteral("Ann2");
        QCOMPARE(VX::UserConfig::GetInstance()->GetNickName(), nick);
        QCOMPARE(PLoginManager::getInstance()->getLoginInfo().nick_name, nick);
        // Unlike the user's own name, this one starts empty from init(), so a refusal leaves it
        // empty and not "Ann2".
        QCOMPARE(VX::GlobalConfig::GetInstance()->GetNickName(), stored ? QStringLiteral("Bob") : QString());
        QCOMPARE(window->navWidget()->nameLabel()->text(), nick);
        // Accepted: the same course is entered again, now with the new name.
        QCOMPARE(launcher->launches.size(), stored ? 2 : 1);
        if (stored)
            QCOMPARE(launcher->launches.last().course_id, QStringLiteral("c42"));
        QVERIFY(prompts().isEmpty());
    }

    void acceptedWithoutACourseEntersNothing()
    {
        MainWindow* window = openWindow(QStringLiteral("Ann2"));
        window->showNickNameSetting(VX::CourseInfo());
        type(prompts().first(), QStringLiteral("Bob"));
        prompts().first()->okButton()->click();
        // Relies on the accepting reply set in init(); once the name is stored, the missing launch
        // can be checked.
        QTRY_COMPARE(VX::UserConfig::GetInstance()->GetNickName(), QStringLiteral("Bob"));
        QVERIFY(m_fixture.launcher->launches.isEmpty());
    }

    void cancelledChangesNothing()
    {
        MainWindow* window = openWindow(QStringLiteral("Ann2"));
        window->showNickNameSetting(course());
        type(prompts().first(), QStringLiteral("Bob"));
        prompts().first()->cancelButton()->click();
        QVERIFY(prompts().isEmpty());
        // Gives a wrongly sent request time to reach the server; checked at once, the empty list
        // would prove nothing.
        QTest::qWait(50);
        QVERIFY(VX::Test::requestsTo(m_fixture.server(), "/user/nickname").isEmpty());
        QCOMPARE(VX::UserConfig::GetInstance()->GetNickName(), QStringLiteral("Ann2"));
    }
};

VX_TEST_MAIN(TstNickNamePrompt)
#include "tst_nicknameprompt.moc"
