/*
 * Draws the card of a video: a snapshot picture with a play button, 256 x 144 in size. The picture
 * starts as a built-in icon and is replaced by setSnapshot; the event filter on the label then
 * paints it with smooth scaling. Playback state acts on the parent item, which is hidden while the
 * video plays.
 */
#include "kevrin/classroomwindow/board/object/dynamic/media/boardvideomediawidget.h"

#include <QEvent>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

namespace VX {

namespace {
// Snapshots are our own 512 x 288 pictures or downloads; anything far bigger is refused.
constexpr int kMaxSnapshotSide = 8192;
// Equals 8192 x 8192, so a square picture at the side limit is still accepted.
constexpr qint64 kMaxSnapshotPixels = 64LL * 1024 * 1024;
}

BoardVideoMediaWidget::BoardVideoMediaWidget(QGraphicsItem* parent)
    : BoardMediaWidget(parent)
{
    m_frame = new QFrame;
    m_frame->setObjectName(QStringLiteral("VideoFrame"));
    m_frame->setFixedSize(256, 144);
    m_frame->setCursor(Qt::SizeAllCursor);
    m_frame->setAttribute(Qt::WA_TranslucentBackground);

    m_snapshotLabel = new QLabel(m_frame);
    m_snapshotLabel->setFixedSize(256, 144);
    m_snapshotLabel->setScaledContents(true);
    m_snapshotLabel->setPixmap(QPixmap(QStringLiteral(":/Image/Multimedia/VideoIcon.png")));

    m_playButton = new QPushButton(m_frame);
    m_playButton->setObjectName(QStringLiteral("VideoPlayButton"));
    // Centred to within a pixel: 97 left and 98 right of the 61 wide button, 41 above and 42
    // below.
    m_playButton->move(97, 41);
    m_playButton->setFixedSize(61, 61);
    m_playButton->setCursor(Qt::PointingHandCursor);

    setWidget(m_frame);
    m_snapshotLabel->installEventFilter(this);
    connect(m_playButton, &QPushButton::clicked, this, &BoardVideoMediaWidget::playButtonClicked);
}

// The card displays no time, loop or end state, so these setters drop their values.
void BoardVideoMediaWidget::setPosition(int)
{
}

void BoardVideoMediaWidget::setDuration(int)
{
}

void BoardVideoMediaWidget::setLoop(bool)
{
}

void BoardVideoMediaWidget::setFinished(bool)
{
}

void BoardVideoMediaWidget::setPlaying(bool playing)
{
    // Hides the whole board object, not just this widget. Without a parent item there is nothing
    // to hide.
    QGraphicsItem* object = parentItem();
    if (!object)
        return;
    object->setVisible(!playing);
    object->setOpacity(playing ? 0.0 : 1.0);
}

void BoardVideoMediaWidget::setName(const QString& name)
{
    // Rich text on purpose, with the name escaped: a name that looks like markup is shown as it is.
    setToolTip(QStringLiteral("<p style='white-space:pre'>%1</p>").arg(name.toHtmlEscaped()));
}

void BoardVideoMediaWidget::setSnapshot(const QString& path)
{
    QImageReader reader(path);
    // The size is checked before the picture is decoded, so an oversized one costs no pixel
    // memory. A file whose size cannot be read is refused too, and the card keeps its current
    // picture.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxSnapshotSide || size.height() > kMaxSnapshotSide
        || qint64(size.width()) * size.height() > kMaxSnapshotPixels)
        return;
    const QImage image = reader.read();
    if (!image.isNull())
        m_snapshotLabel->setPixmap(QPixmap::fromImage(image));
}

bool BoardVideoMediaWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_snapshotLabel && event->type() == QEvent::Paint) {
        const QPixmap pixmap = m_snapshotLabel->pixmap(Qt::ReturnByValue);
        if (!pixmap.isNull()) {
            QPainter painter(m_snapshotLabel);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // Fills the label whatever the shape: 512 x 288 halves exactly to 256 x 144, other
            // proportions are stretched.
            const QPixmap scaled =
                pixmap.scaled(m_snapshotLabel->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            m_snapshotLabel->style()->drawItemPixmap(&painter, m_snapshotLabel->rect(), Qt::AlignCenter, scaled);
        }
        // Consumed even when there is no pixmap; otherwise the label would paint its own version
        // over this one.
        return true;
    }
    return BoardMediaWidget::eventFilter(watched, event);
}

} // namespace VX
