/*
 * Turns image codes into cursors and pictures, loading each from the program's resources on first
 * use. Cursors and half-size pictures sit in separate hashes under the same codes, and each lookup
 * tries its hash before it loads. Clearing empties both, so later calls load again.
 */
#include "kevrin/classroomwindow/board/data/boardpenimagecache.h"

namespace VX {

namespace {

QString pathOf(int code)
{
    switch (code) {
    case 1: return QStringLiteral(":/Image/Pen/Eraser.png");
    case 2: return QStringLiteral(":/Image/Pen/Pointer.png");
    case 3: return QStringLiteral(":/Image/Pen/MouseSelect.png");
    case 10: return QStringLiteral(":/Image/Pen/PenRed.png");
    case 11: return QStringLiteral(":/Image/Pen/PenBlue.png");
    case 12: return QStringLiteral(":/Image/Pen/PenBlack.png");
    case 13: return QStringLiteral(":/Image/Pen/PenGreen.png");
    case 14: return QStringLiteral(":/Image/Pen/PenPurple.png");
    case 15: return QStringLiteral(":/Image/Pen/PenGrey.png");
    case 16: return QStringLiteral(":/Image/Pen/PenYellow.png");
    case 17: return QStringLiteral(":/Image/Pen/PenPink.png");
    default: return QString();
    }
}

} // namespace

BoardPenImageCache& BoardPenImageCache::instance()
{
    static BoardPenImageCache cache;
    return cache;
}

QString BoardPenImageCache::resourcePath(int code) { return pathOf(code); }

QCursor BoardPenImageCache::cursor(int code, const QPoint& hotSpot)
{
    // The code alone is the key, so the hot spot given on a code's first call holds until the
    // cache is cleared.
    const auto cached = m_cursors.constFind(code);
    if (cached != m_cursors.constEnd())
        return cached.value();
    QPixmap picture(pathOf(code));
    const QSize side(CursorSide, CursorSide);
    if (picture.size() != side)
        picture = picture.scaled(side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QCursor made(picture, hotSpot.x(), hotSpot.y());
    m_cursors.insert(code, made);
    return made;
}

QPixmap BoardPenImageCache::pixmap(int code, const QSize& size)
{
    QPixmap picture = m_pixmaps.value(code);
    if (picture.isNull()) {
        const QPixmap loaded(pathOf(code));
        if (loaded.isNull())
            return QPixmap();
        // Odd sides round up: a picture 33 pixels wide is kept at qRound(16.5) = 17.
        picture = loaded.scaled(qRound(loaded.width() / 2.0), qRound(loaded.height() / 2.0), Qt::IgnoreAspectRatio,
                                Qt::SmoothTransformation);
        m_pixmaps.insert(code, picture);
    }
    // A requested size is scaled from the kept half-size picture, and the result is not stored. A
    // 64-pixel picture asked for at 64 is therefore enlarged from 32. The default QSize is invalid
    // and skips this.
    if (size.isValid())
        return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return picture;
}

void BoardPenImageCache::clear()
{
    m_pixmaps.clear();
    m_cursors.clear();
}

} // namespace VX
