/*
 * Builds one row of the pen list and maps a connection state onto two small marks, an animated one
 * and a still one, of which at most one shows. The constructor creates and lays out the widgets,
 * then fills them through setName and setState, the same calls that later updates use. Hovering
 * swaps the whole style sheet, and a left release becomes a signal that does not say which row it
 * came from, so the receiver has to know. The two free functions work on a bare indicator and do
 * not need a row.
 */
#include "kevrin/classroomwindow/board/ble/blepenitem.h"

#include "base/widgets/movielabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>

namespace VX {

namespace {

// Both rules select by object name, so they apply to the row and not to its labels. They depend on
// the name set in the constructor; with another name the hover colour would not appear.
const char* const kNormalStyle = "QFrame#BlePenItem{background-color:rgba(0,0,0,0);}";
const char* const kHoverStyle = "QFrame#BlePenItem{background-color:rgba(255,255,255,0.1);}";

} // namespace

MovieLabel* makeBlePenBusyIndicator(QWidget* parent)
{
    auto* label = new MovieLabel(parent);
    label->setFixedSize(10, 10);
    // The label is the movie's parent, so the movie is freed with it.
    auto* movie = new QMovie(QStringLiteral(":/Image/BlePen/loading.gif"), QByteArray(), label);
    movie->setScaledSize(QSize(10, 10));
    label->setMovie(movie);
    return label;
}

void setBlePenBusy(MovieLabel* indicator, bool busy)
{
    indicator->setVisible(busy);
    // A label without a movie is just shown or hidden. Stopping the movie keeps a hidden mark from
    // running its frame timer.
    if (QMovie* movie = indicator->movie()) {
        if (busy)
            movie->start();
        else
            movie->stop();
    }
}

BlePenItem::BlePenItem(const BlePenInfo& info, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("BlePenItem"));
    m_nameLabel = new QLabel(this);
    m_nameLabel->setObjectName(QStringLiteral("BlePenItemNameLabel"));
    m_busy = makeBlePenBusyIndicator(this);
    m_connected = new QLabel(this);
    m_connected->setObjectName(QStringLiteral("BlePenItemConnectedLabel"));
    m_connected->setFixedSize(10, 10);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(15);
    layout->addWidget(m_nameLabel);
    layout->addStretch();
    layout->addWidget(m_busy);
    layout->addWidget(m_connected);
    layout->addSpacing(15);
    setFixedSize(Width, Height);

    setName(info.name);
    // Every state starts from "not connected", so a row that was never told sits still.
    setState(BlePenInfo::NotConnected);
    setState(info.state);
    setStyleSheet(QString::fromLatin1(kNormalStyle));
}

void BlePenItem::setName(const QString& name) { m_nameLabel->setText(name); }

QString BlePenItem::name() const { return m_nameLabel->text(); }

void BlePenItem::setState(int state)
{
    switch (state) {
    case BlePenInfo::NotConnected:
        setBlePenBusy(m_busy, false);
        m_connected->hide();
        break;
    case BlePenInfo::Connecting:
        setBlePenBusy(m_busy, true);
        m_connected->hide();
        break;
    case BlePenInfo::Connected:
        setBlePenBusy(m_busy, false);
        m_connected->show();
        break;
    default:
        break;
    }
}

void BlePenItem::enterEvent(QEvent* event)
{
    setStyleSheet(QString::fromLatin1(kHoverStyle));
    QFrame::enterEvent(event);
}

void BlePenItem::leaveEvent(QEvent* event)
{
    setStyleSheet(QString::fromLatin1(kNormalStyle));
    QFrame::leaveEvent(event);
}

void BlePenItem::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit signal_itemClick();
    QFrame::mouseReleaseEvent(event);
}

} // namespace VX
