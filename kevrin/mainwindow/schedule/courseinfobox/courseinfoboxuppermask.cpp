/*
 * Provides the overlay with one centred button that a card lays over its upper part, and passes
 * the button's click on as startBtnClicked. After construction initEntrance must be called once:
 * it adds the layout and the connection, and is kept out of the constructor because a virtual call
 * there would not reach the override.
 */
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxuppermask.h"

#include "kevrin/http/classroomregistry.h"
#include "base/uitext.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace VX {

CourseInfoBoxUpperMask::CourseInfoBoxUpperMask(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("CourseInfoBoxUpperMask"));
    setFixedSize(270, 110);
    m_entranceBtn = new QPushButton(this);
    m_entranceBtn->setCursor(Qt::PointingHandCursor);
}

void CourseInfoBoxUpperMask::initEntrance()
{
    m_entranceBtn->setObjectName(QStringLiteral("CourseInfoBoxUpperMask_entrance"));
    m_entranceBtn->setFixedSize(90, 28);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(m_entranceBtn);
    layout->addStretch(1);
    connect(m_entranceBtn, &QPushButton::clicked, this, &CourseInfoBoxUpperMask::startBtnClicked);
}

// Whether a class window is open is read at each show, so an overlay that is hidden and shown
// again picks up the change.
void CourseInfoBoxUpperMask::showEvent(QShowEvent* event)
{
    const bool inClass = hasClassroomWindow();
    m_entranceBtn->setText(
        uiText(inClass ? "IDS_ALREADY_IN_CLASS" : "IDS_ENTER_CLASS"));
    m_entranceBtn->setEnabled(!inClass);
    QFrame::showEvent(event);
}

CourseInfoHistorBoxUpperMask::CourseInfoHistorBoxUpperMask(QWidget* parent)
    : CourseInfoBoxUpperMask(parent)
{
}

void CourseInfoHistorBoxUpperMask::initEntrance()
{
    m_entranceBtn->setObjectName(QStringLiteral("CourseInfoBoxUpperMask_replay"));
    m_entranceBtn->setFixedSize(42, 42);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(m_entranceBtn, 0, Qt::AlignCenter);
    layout->addStretch(1);
    connect(m_entranceBtn, &QPushButton::clicked, this, &CourseInfoBoxUpperMask::startBtnClicked);
}

// Goes straight to QFrame, past the direct base, so the replay button gets no text and is not
// disabled during a class.
void CourseInfoHistorBoxUpperMask::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
}

} // namespace VX
