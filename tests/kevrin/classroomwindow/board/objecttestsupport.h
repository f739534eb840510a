#pragma once

// Shared by the board object tests: a plain board of 1920 x 1080 pixels (so one layer unit
// is one pixel) in a class of our in-process room, with object ids granted and a user
// signed in, and the mouse and keys as a hand gives them to the view.

#include "boardtestsupport.h"
#include "logcapture.h"
#include "modeltestsupport.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/board/core/view/plainboardview.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/object/boardobjectlayer.h"
#include "kevrin/classroomwindow/board/object/boardshapeobject.h"
#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/settings/userconfig.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <memory>

namespace ObjectTest {

constexpr uint kLocal = 100;
constexpr uint kOther = 200;

// A picture whose left half is red and right half blue, so a turn shows.
inline QImage halves(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter(&image).fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    return image;
}

// Process-wide, once per test program.
inline bool start(const char* account = "board-object-user")
{
    VX::setLogSink(VX::Test::LogCapture::sink);
    VX::setLogMinLevel(VX::LOG_LEVEL_INFO);
    if (!VX::UserConfig::GetInstance() && !VX::UserConfig::CreateInstance(QString::fromLatin1(account)))
        return false;
    VX::UserConfig::GetInstance()->SetUid(kLocal);
    return ModelTest::startModel();
}

inline void stop()
{
    ModelTest::stopModel();
    VX::setLogSink(nullptr);
}

// The local member in a class (a teacher unless told otherwise) with one plain board.
class Board {
public:
    // With ownMediaLayer the board makes its own multimedia layer in place of a stand-in.
    explicit Board(uint identity = OrvixSdk::IDENTITY_TEACHER, const QSize& size = QSize(1920, 1080),
                   bool ownMediaLayer = false)
    {
        if (ownMediaLayer)
            m_seam.seam.makeMultimediaLayer = nullptr;
        VX::BoardGlobalData::getInstance()->reset();
        VX::BoardShapeObject::resetShapeDefaults();
        VX::setCanvasPixelSize(1920, 1080);
        m_entered = m_room.enter(kLocal, identity) && m_room.join(kOther, OrvixSdk::IDENTITY_STUDENT);
        VX::BoardGlobalData::getInstance()->setIdRange(100, 1100);
        m_view = std::make_unique<VX::PlainBoardView>();
        m_view->resize(size);
        m_view->show();
        // Focus reaches items only in an active scene.
        QApplication::setActiveWindow(m_view.get());
        m_active = QTest::qWaitForWindowActive(m_view.get());
        QCoreApplication::processEvents();
    }

    bool ready() const { return m_entered && m_active && m_view->boardScene()->objectLayer(); }
    VX::PlainBoardView& view() { return *m_view; }
    VX::BoardScene* scene() const { return m_view->boardScene(); }
    VX::BoardObjectLayer* layer() const { return m_view->boardScene()->objectLayer(); }
    ModelTest::Classroom& room() { return m_room; }
    void setTool(int mode) { m_view->setToolMode(mode); }

    // At a point of the viewport, which is the scene while the board is not scrolled.
    void mouse(QEvent::Type type, const QPointF& at, Qt::MouseButton button = Qt::LeftButton,
               Qt::MouseButtons held = Qt::LeftButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, at, m_view->viewport()->mapToGlobal(at.toPoint()), button, held, modifiers);
        QCoreApplication::sendEvent(m_view->viewport(), &event);
    }
    void press(const QPointF& at) { mouse(QEvent::MouseButtonPress, at); }
    void moveTo(const QPointF& at) { mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
    void hover(const QPointF& at) { mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }
    void release(const QPointF& at) { mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
    // Press, a few moves on the way, release.
    void drag(const QPointF& from, const QPointF& to, int steps = 4)
    {
        press(from);
        for (int i = 1; i <= steps; ++i)
            moveTo(from + (to - from) * i / steps);
        release(to);
    }
    void click(const QPointF& at)
    {
        press(at);
        release(at);
    }
    void doubleClick(const QPointF& at)
    {
        click(at);
        mouse(QEvent::MouseButtonDblClick, at);
        release(at);
    }
    // Keys go to the scene's focus item, as the view hands them on.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(scene(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::sendEvent(scene(), &release);
    }
    void type(const QString& text)
    {
        for (const QChar c : text)
            key(0, Qt::NoModifier, QString(c));
    }
    // Deferred deletions done.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

private:
    BoardTest::FullSeam m_seam;
    ModelTest::Classroom m_room;
    bool m_entered = false;
    bool m_active = false;
    std::unique_ptr<VX::PlainBoardView> m_view;
};

} // namespace ObjectTest
