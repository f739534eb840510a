#pragma once

// Small helpers of the reward tests: QML items by name, clicks on them, pictures as bytes.

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWidget>
#include <QtTest>

namespace ScoreTest {

// The first item below `root` (itself included) with that object name, depth first.
inline QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

inline QPoint centreOf(QQuickWidget*, QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

inline void click(QQuickWidget* view, QQuickItem* item)
{
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centreOf(view, item));
}

inline QByteArray png(const QColor& colour, int w = 64, int h = 64)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An answer with a picture's bytes (or any bytes) and its status.
template <typename Script>
inline Script pictureReply(const QByteArray& bytes, int status = 200)
{
    Script script = Script::text(status, bytes);
    script.headers << "Content-Type: image/png";
    return script;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace ScoreTest

#include "openclasswindow.h"

namespace ScoreTest {

// The open class as the reward parts ask it: course "c43".
class OpenClass : public VX::Test::OpenClass {
public:
    explicit OpenClass(int canGiveScore = 1) : VX::Test::OpenClass(QStringLiteral("c43"), canGiveScore)
    {
        VX::registerClassroomWindow(this, this);
    }
    ~OpenClass() override { VX::unregisterClassroomWindow(this); }
};

} // namespace ScoreTest
