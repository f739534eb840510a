#pragma once

// Shared by the classroom tests: a stand-in courseware view, the factories filled with
// stand-ins, a signed-in user, and a way to let queued room events arrive.

#include "apitestserver.h"
#include "logcapture.h"
#include "orvixdriver.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/model/user/pusermanager.h"
#include "kevrin/room/zoneframewrapper.h"

#include "kevrin/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "kevrin/common/canvas/penevent.h"
#include "kevrin/classroomwindow/canvas/classroomfactories.h"
#include "kevrin/settings/userconfig.h"

#include <QCoreApplication>
#include <QLabel>
#include <QStringList>
#include <QTest>

#include <atomic>

namespace ClassroomTest {

// A courseware view that records what the canvas asks of it.
class StandInView : public VX::CoursewareBaseWidget {
public:
    StandInView(VX::ClassMode mode, const VX::CoursewareInfo& info, QWidget* parent)
        : VX::CoursewareBaseWidget(mode, info, parent)
    {
        auto* label = new QLabel(info.file_name, this);
        label->setAlignment(Qt::AlignCenter);
        setContentWidget(label);
        setAutoFillBackground(true);
    }

    struct Pen {
        int action;
        QPointF from;
        QPointF to;
        int value;
        double pressure;
    };

    QList<Pen> pens;
    QStringList calls;
    bool playing = false;

    bool isPlaying() const override { return playing; }
    void OnBringToForeground() override { calls << QStringLiteral("foreground"); }
    void OnBringToBackground() override { calls << QStringLiteral("background"); }
    void CloseContext() override { calls << QStringLiteral("closeContext"); }
    void Pause() override { calls << QStringLiteral("pause"); }
    void Resume() override { calls << QStringLiteral("resume"); }
    void Sync() override { calls << QStringLiteral("sync"); }
    void setOperable(bool on) override
    {
        calls << QStringLiteral("operable %1").arg(on);
        VX::CoursewareBaseWidget::setOperable(on);
    }
    void setPenOperable(bool on) override
    {
        calls << QStringLiteral("penOperable %1").arg(on);
        VX::CoursewareBaseWidget::setPenOperable(on);
    }

protected:
    void customEvent(QEvent* event) override
    {
        if (event->type() != VX::PenEvent::PenEventType)
            return;
        const auto* pen = static_cast<VX::PenEvent*>(event);
        pens.append({pen->action(), pen->from(), pen->to(), pen->value(), pen->pressure()});
    }
};

// Every courseware kind 1 to 7 made as a stand-in.
inline void installStandInViews()
{
    for (int kind = 1; kind <= 7; ++kind) {
        VX::classroomFactories().coursewareViews.insert(
            kind, [](VX::ClassMode mode, const VX::CoursewareInfo& info, QWidget* parent) {
                return new StandInView(mode, info, parent);
            });
    }
}

inline void clearFactories() { VX::classroomFactories() = VX::ClassroomFactories(); }

inline VX::CoursewareInfo courseware(quint16 id, int type, quint16 zorder = 0, const QString& name = QString(),
                                     quint32 flags = 0)
{
    VX::CoursewareInfo info;
    info.id = id;
    info.type = type;
    info.zorder = zorder;
    info.flags = flags;
    info.file_name = name.isEmpty() ? QStringLiteral("cw%1").arg(id) : name;
    return info;
}

inline VX::UserConfig* signIn(quint32 uid, const QString& account, const QString& nick)
{
    VX::UserConfig::DestroyInstance();
    if (!VX::UserConfig::CreateInstance(account))
        return nullptr;
    VX::UserConfig* user = VX::UserConfig::GetInstance();
    user->SetUid(uid);
    user->SetNickName(nick);
    return user;
}

// The loaded text of a locale key.
inline QString text(const char* key)
{
    return VX::Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

// Lets the room's threads run dry and the queued signals arrive, a few rounds.
inline void settle()
{
    for (int i = 0; i < 4; ++i) {
        VX::Test::OrvixDriver::waitIdle();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

// What every class test runs on: the log captured, the texts loaded, the loopback API
// server behind the URL table, and the room wrapper over our in-process room library.
class Services {
public:
    VX::Test::HttpServer& server() { return m_server; }

    bool start()
    {
        VX::setLogSink(VX::Test::LogCapture::sink);
        VX::setLogMinLevel(VX::LOG_LEVEL_DEBUG);
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        return VX::Test::startApiServer(m_server) && VX::ZoneFrameWrapper::getInstance()->Init();
    }

    // Started, with every request the test does not script answered by an empty success.
    bool startAnsweringEmpty()
    {
        if (!start())
            return false;
        m_server.setDefaultReply(VX::Test::HttpScript::text(200, "{\"code\":0,\"msg\":\"\",\"data\":[]}"));
        return true;
    }

    void stop()
    {
        PUserManager::getInstance()->uninitialize();
        VX::ZoneFrameWrapper::getInstance()->Uninit();
        VX::ZoneFrameWrapper::destroyInstance();
        VX::Test::stopApiServer(m_server);
        VX::setLogSink(nullptr);
    }

private:
    VX::Test::HttpServer m_server;
};

} // namespace ClassroomTest
