#pragma once

// Stand-ins and sign-in helpers shared by the main window's tests. Header only.

#include "fakeupdatecheck.h"

#include "base/locale.h"
#include "kevrin/loginwindow/loginbodywidget.h"
#include "kevrin/loginshared/loginedit.h"
#include "kevrin/loginwindow/logineditwidget.h"
#include "kevrin/loginwindow/logintabbutton.h"
#include "kevrin/loginwindow/loginwindow.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/http/courseinfo.h"
#include "kevrin/model/course/iclassroomlauncher.h"
#include "kevrin/plogin/ploginmanager.h"
#include "kevrin/settings/loginresponse.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QWidget>
#include <QtTest>

namespace VX::Test {

// The interface text of a string id, as the windows look it up.
inline QString text(const char* key)
{
    return VX::Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

// The classroom launcher as the main window uses it: every call is recorded, the launch
// result is chosen by the test, and with the name check on an unacceptable nick name is
// refused the way the real launcher refuses it.
class LauncherStandIn : public VX::IClassroomLauncher {
public:
    using VX::IClassroomLauncher::IClassroomLauncher;

    int nextResult = LaunchSent;
    bool nameCheck = false;
    QList<VX::CourseInfo> launches;
    QList<VX::CourseInfo> replays;

    void enableNameCheck() override { nameCheck = true; }

    LaunchResult launch(const VX::CourseInfo& course) override
    {
        launches << course;
        if (nameCheck && VX::UserConfig::GetInstance() && !checkNickName()) {
            emit checkNameRejected(course);
            return LaunchNameRejected;
        }
        return LaunchResult(nextResult);
    }

    LaunchResult launchReplay(const VX::CourseInfo& course) override
    {
        replays << course;
        return LaunchSent;
    }

    LaunchResult launchById(const QString&) override { return LaunchSent; }
};

// An open class window as the rest of the client sees one: a top-level window in the
// classroom role, registered with its access while it lives.
class ClassroomStandIn : public QWidget, public VX::ClassroomWindowAccess {
    Q_OBJECT
    Q_CLASSINFO("VxWindowRole", "ClassroomWindow")
public:
    explicit ClassroomStandIn(const QString& courseId = QStringLiteral("c-open"))
    {
        m_course.course_id = courseId;
        VX::registerClassroomWindow(this, static_cast<VX::ClassroomWindowAccess*>(this));
    }
    ~ClassroomStandIn() override { VX::unregisterClassroomWindow(this); }

    QWidget* classroomWidget() override { return this; }
    QWidget* canvasWidget() override { return nullptr; }
    VX::CourseInfo getCourseInfo() const override { return m_course; }
    int getCourseMode() const override { return 0; }
    int getRoomId() const override { return 7; }
    QSize getCanvasSize() const override { return QSize(); }
    QPoint getCanvasPos() const override { return QPoint(); }
    QSize getTitlebarSize() const override { return QSize(); }
    QSize getCameraViewSize() const override { return QSize(); }
    void uploadSnapshot(int, quint16, const QString&) override {}

signals:
    void signal_enterFullScreen();
    void signal_restoreNormalWindow();

private:
    VX::CourseInfo m_course;
};

inline QByteArray loginReplyBody(quint32 uid, const QString& phone, const QString& nick,
                                 const QString& photoUrl = QString(), const QString& token = QStringLiteral("tk"))
{
    return QJsonDocument(QJsonObject{{"code", 0}, {"msg", "ok"}, {"uid", double(uid)}, {"phoneno", phone},
                                     {"token", token}, {"nick_name", nick}, {"photo_url", photoUrl}})
        .toJson(QJsonDocument::Compact);
}

// A signed-in user, as a successful sign-in leaves one.
inline bool signInUser(quint32 uid, const QString& phone, const QString& nick,
                       const QString& photoUrl = QString())
{
    VX::LoginResponse reply;
    reply.code = 0;
    reply.uid = uid;
    reply.phoneno = phone;
    reply.token = QStringLiteral("tk");
    reply.nick_name = nick;
    reply.photo_url = photoUrl;
    PLoginManager::getInstance()->updateLoginInfo(loginReplyBody(uid, phone, nick, photoUrl));
    return VX::UserConfig::InitFromLogin(reply);
}

// Signs in the way a user does: the login window's password page, filled and sent. The main
// window comes from the main-window host's factory once the service accepts.
inline void signInThroughLoginWindow(const QString& phone, const QString& password)
{
    auto* login = new VX::LoginWindow;
    login->setUpdateCheck(new VX::Test::FakeUpdateCheck);
    login->show();
    login->passwordTab()->click();
    QTest::keyClicks(login->passwordPage()->phoneField()->edit(), phone);
    QTest::keyClicks(login->passwordPage()->secondField()->edit(), password);
    login->passwordPage()->loginButton()->click();
}

inline void signOutUser()
{
    VX::UserConfig::DestroyInstance();
    PLoginManager::getInstance()->clear();
}

} // namespace VX::Test
