#pragma once

// Shared by the video-tile tests: a class in the in-process room (the model tests'
// fixture), members made as the room model makes them, and I420 pictures.

#include "../model/modeltestsupport.h"

#include "kevrin/camera/peerview.h"
#include "kevrin/camera/peerviewmanager.h"
#include "base/locale.h"
#include "base/widgets/video/videodisplaygdiwidget.h"

#include <QSharedPointer>

#include <vector>

namespace CameraTest {

// A grey I420 picture of its own size; the size tells which frame a tile took last.
struct Picture {
    std::vector<unsigned char> y, u, v;
    OrvixSdk::VideoFrame frame;
    Picture(int w, int h)
        : y(size_t(w * h), 90), u(size_t(((w + 1) / 2) * ((h + 1) / 2)), 128), v(u.size(), 128)
    {
        frame.y_plane = y.data();
        frame.u_plane = u.data();
        frame.v_plane = v.data();
        frame.width = w;
        frame.height = h;
        frame.y_stride = w;
        frame.u_stride = frame.v_stride = (w + 1) / 2;
    }
};

inline QSharedPointer<PUser> member(uint uid, uint identity, uint bits = OrvixSdk::USER_STATE_STAGE,
                                    const char* nick = "member", const char* group = "")
{
    OrvixSdk::UserInfo info = ModelTest::user(uid, identity, bits, 0, nick);
    info.group_name = group;
    return QSharedPointer<PUser>(new PUser(info));
}

// The size of the last picture a tile took; invalid when none.
inline QSize frameOf(VX::PeerView* tile)
{
    const QSize size = tile ? tile->videoWidget()->frameSize() : QSize();
    return size.isEmpty() ? QSize() : size;
}

// Where a member's tile is now, -1 without one. A tile may be made again on its way to the
// board or back: a wait looks it up each time instead of keeping a pointer.
inline int tileMode(uint uid)
{
    const VX::PeerView* tile = VX::PeerViewManager::getInstance()->findPeerView(uid);
    return tile ? int(tile->GetMode()) : -1;
}

// The current course offers `stageCount` seats, the teacher's among them.
inline void seatCourse(int stageCount)
{
    PCourseManager* courses = PCourseManager::getInstance();
    if (courses->getCurrentCourse()->getInfo().course_id.isEmpty())
        courses->setCurrentCourseId(QStringLiteral("course-1"));
    courses->getCurrentCourse()->updateInfo(
        QJsonObject{{QStringLiteral("course_conf"), QJsonObject{{QStringLiteral("stage_count"), stageCount}}}});
}

// The shipped texts, as the client loads them.
inline bool loadTexts()
{
    VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
    return !VX::Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_MAIN_SPEAKER")).isEmpty();
}

} // namespace CameraTest
