/*
 * Builds a banner that runs by itself from its first show event to its own deletion. The
 * constructor sets text and picture while the frame is hidden and fully transparent. showEvent
 * then starts the slide and the timer that leads to fadeOut, whose end emits closed and closes the
 * widget. A picture not yet on disk is fetched meanwhile and takes the placeholder's place when it
 * arrives.
 */
#include "kevrin/classroomwindow/score/congratulationwidget.h"

#include "base/locale.h"
#include "base/widgets/roundimglabel.h"
#include "kevrin/classroomwindow/score/scorepicture.h"
#include "kevrin/http/downloadhelper.h"

#include <QDir>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTimer>

namespace VX {

// Returns a reference to the one shared value, so an assignment changes the banners that start to
// show afterwards.
int& CongratulationWidget::slideMs()
{
    static int ms = 250;
    return ms;
}

// Counted from the show event, not from the end of the slide: with 3000 and a slide of 250 the
// banner rests for 2750 ms.
int& CongratulationWidget::holdMs()
{
    static int ms = 3000;
    return ms;
}

int& CongratulationWidget::fadeMs()
{
    static int ms = 200;
    return ms;
}

CongratulationWidget::CongratulationWidget(const CongratulationInfo& info, QWidget* parent)
    : QFrame(parent)
    , m_entry(new QParallelAnimationGroup(this))
    , m_opacity(new QGraphicsOpacityEffect(this))
    , m_picture(new RoundImgLabel(this))
    , m_line(new QLabel(this))
    , m_download(new DownloadHelper(this))
{
    setObjectName(QStringLiteral("CongratulationWidget"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_StyledBackground);
    hide();
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);

    m_picture->setFixedSize(36, 36);
    m_picture->setRadius(6, 6);
    m_picture->move(191, 8);
    m_line->setObjectName(QStringLiteral("CongratulationWidget_line1"));
    // Another member's nick name: shown as text, never as markup.
    m_line->setTextFormat(Qt::PlainText);
    // The text starts at 15 and so ends at 181 at most, 10 pixels before the picture at 191.
    m_line->setMaximumWidth(166);
    m_line->setText(Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_CONGRATULATION_SCORE")).arg(info.userName));
    m_line->adjustSize();
    m_line->move(15, 15);

    m_picture->setImage(ScorePicture::placeholder());
    const QString local = ScorePicture::localPath(info.itemUrl);
    if (local.isEmpty())
        return;
    if (QFileInfo(local).isFile()) {
        if (ScorePicture::isPicture(local))
            m_picture->setImage(local);
        return;
    }
    connect(m_download, &DownloadHelper::signal_downloadFileSucceed, this, &CongratulationWidget::onImgDownloadDone);
    // The picture's folder may not exist before the first download into it.
    QDir().mkpath(QFileInfo(local).absolutePath());
    m_download->DownloadFile(info.itemUrl, local);
}

void CongratulationWidget::onImgDownloadDone(QString filePath)
{
    if (ScorePicture::isPicture(filePath))
        m_picture->setImage(filePath);
}

void CongratulationWidget::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    raise();
    // A widget gets a show event each time it is shown again; the entry and the hold timer must
    // run once only.
    if (m_started)
        return;
    m_started = true;
    // Centred with integer halves: a parent 1000 wide gives 500 - 117 = 383.
    const int x = parentWidget() ? parentWidget()->width() / 2 - kWidth / 2 : 0;
    auto* slide = new QPropertyAnimation(this, "geometry", m_entry);
    slide->setDuration(slideMs());
    slide->setStartValue(QRect(x, 0, kWidth, kHeight));
    slide->setEndValue(QRect(x, kDrop, kWidth, kHeight));
    auto* appear = new QPropertyAnimation(m_opacity, "opacity", m_entry);
    appear->setDuration(slideMs());
    appear->setStartValue(0.0);
    appear->setEndValue(1.0);
    setGeometry(x, 0, kWidth, kHeight);
    m_entry->start();
    QTimer::singleShot(holdMs(), this, &CongratulationWidget::fadeOut);
}

void CongratulationWidget::fadeOut()
{
    auto* fade = new QPropertyAnimation(m_opacity, "opacity", this);
    fade->setDuration(fadeMs());
    // Starting from the present opacity avoids a jump to full when the hold is shorter than the
    // slide.
    fade->setStartValue(m_opacity->opacity());
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, [this] {
        // Emitted before close(), which schedules the deletion, so that receivers still find a
        // whole object.
        emit closed();
        close();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace VX
