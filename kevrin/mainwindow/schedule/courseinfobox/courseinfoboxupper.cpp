/*
 * Builds and fills the 270 by 110 upper part of a course card. The constructors create the labels
 * and two horizontal rows; the vertical layout that stacks them waits for the first fillContent
 * with a course, because its stretches depend on how long the name is. fillContent puts the avatar
 * placeholder back, so a photo must be passed to setAvatar after it. updateUrgent asks the virtual
 * isUrgent, and the history variant answers it differently and swaps which labels its rows show.
 */
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxupper.h"

#include "base/logfront.h"
#include "base/widgets/roundimglabel.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/mainwindow/schedule/courseinfobox/cardlog.h"
#include "kevrin/mainwindow/schedule/courseinfobox/elidedtextlabel.h"
#include "kevrin/mainwindow/schedule/object/courseinfoobject.h"
#include "base/uitext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace VX {

namespace {

// Text width that counts as one line: the name label is given twice this, 480, and a name
// measuring 240 or more is laid out as two lines.
constexpr int kOneLineWidth = 240;
constexpr int kUrgentSpacing = 8;
const QString kAvatarPlaceholder = QStringLiteral(":/Image/Content/schedule/icon_infobox_avatar.png");

// Style sheet rules that select on a dynamic property are not evaluated again when it changes;
// taking the style off and applying it anew makes the new value show.
void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

CourseInfoBoxUpper::CourseInfoBoxUpper(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("CourseInfoBox_upper"));
    setFixedSize(270, 110);

    m_courseNameLabel = new ElidedTextLabel(this);
    m_courseNameLabel->setObjectName(QStringLiteral("CourseInfoBox_courseNameLabel"));
    m_courseNameLabel->setWordWrap(true);
    m_courseNameLabel->setMaxWidth(2 * kOneLineWidth);

    m_inviteLabel = new QLabel(this);
    m_inviteLabel->setObjectName(QStringLiteral("CourseInfoBox_inviteLabel"));

    m_timeLabel = new QLabel(this);
    m_timeLabel->setObjectName(QStringLiteral("CourseInfoBox_time"));
    m_timeLabel->setAlignment(Qt::AlignCenter);

    m_avatar = new RoundImgLabel(this);
    m_avatar->setFixedSize(28, 28);
    m_avatar->setRadius(14, 14);

    m_teacherNameLabel = new ElidedTextLabel(this);
    m_teacherNameLabel->setObjectName(QStringLiteral("CourseInfoBox_teacherNameLabel"));
    m_teacherNameLabel->setMaxWidth(120);
    m_teacherNameLabel->setAlignment(Qt::AlignCenter);

    m_spliter = new QLabel(this);
    m_spliter->setObjectName(QStringLiteral("CourseInfoBox_labelVSpliter"));
    m_spliter->setFixedSize(242, 1);

    // Neither row has a parent yet; fillContent adds both to the vertical layout, which then owns
    // them.
    m_centerHLayout = new QHBoxLayout;
    m_centerHLayout->setObjectName(QStringLiteral("m_centerHLayout"));
    m_centerHLayout->setSpacing(6);
    m_centerHLayout->addWidget(m_inviteLabel);
    m_centerHLayout->addStretch(0);

    m_bottomHLayout = new QHBoxLayout;
    m_bottomHLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_bottomHLayout->setSpacing(6);
    m_bottomHLayout->addWidget(m_avatar);
    m_bottomHLayout->addWidget(m_teacherNameLabel);
    m_bottomHLayout->addStretch(1);
    m_bottomHLayout->addWidget(m_timeLabel);
}

void CourseInfoBoxUpper::fillContent(QSharedPointer<const CourseInfoObject> info)
{
    if (!info)
        return;
    const CourseInfo& course = info->info;
    if (!course.invitationCode.isEmpty()) {
        m_inviteLabel->setText(uiText("IDS_INVITE_CODE")
                               + QLatin1Char(' ') + course.invitationCode);
        m_inviteLabel->show();
    } else {
        m_inviteLabel->hide();
    }
    m_courseNameLabel->setElidedText(course.course_name);
    logCardLine("upper", course.course_id,
                QStringLiteral("info->data().course_id=%1,info->data().course_name=%2")
                    .arg(course.course_id, course.course_name));

    // Runs once: a widget takes a single layout, so later fills change only the labels.
    if (!m_vLayout) {
        m_vLayout = new QVBoxLayout(this);
        m_vLayout->setContentsMargins(14, 0, 14, 0);
        m_vLayout->addSpacing(7);
        m_vLayout->addWidget(m_courseNameLabel);
        // A name on two lines pushes the rest down instead of squeezing it.
        if (ElidedTextLabel::measuredWidth(m_courseNameLabel, course.course_name) >= kOneLineWidth)
            m_vLayout->addStretch(0);
        m_vLayout->addLayout(m_centerHLayout);
        m_vLayout->addStretch(0);
        m_vLayout->addLayout(m_bottomHLayout);
        m_vLayout->addWidget(m_spliter);
    }

    m_timeLabel->setText(TimeCalibrator::instance()->fromTimeT(course.course_time).toString(QStringLiteral("hh:mm")));
    m_avatar->setImage(kAvatarPlaceholder);
    if (course.teacher_info.nick_name.isEmpty())
        m_teacherNameLabel->setElidedText(QStringLiteral("-"));
    else
        m_teacherNameLabel->setElidedText(course.teacher_info.nick_name);
}

bool CourseInfoBoxUpper::isUrgent(QSharedPointer<const CourseInfoObject> info) const
{
    return info && (info->info.flag == 2 || info->info.flag == 3);
}

// May run many times for one card: the properties are just set again, while a flag keeps the extra
// spacing from piling up. Before the first fill there is no layout, so the flag stays false and a
// later call adds the spacing.
void CourseInfoBoxUpper::updateUrgent(QSharedPointer<const CourseInfoObject> info)
{
    if (!isUrgent(info))
        return;
    const QList<QWidget*> parts{m_timeLabel, m_courseNameLabel, m_inviteLabel, m_teacherNameLabel, this};
    for (QWidget* part : parts)
        part->setProperty("urgent", true);
    if (m_vLayout && !m_urgentSpacing) {
        m_vLayout->addSpacing(kUrgentSpacing);
        m_urgentSpacing = true;
    }
    m_spliter->hide();
    for (QWidget* part : parts)
        repolish(part);
}

void CourseInfoBoxUpper::setAvatar(const QString& path)
{
    m_avatar->setImage(path);
}

void CourseInfoBoxUpper::showEvent(QShowEvent* event)
{
    QFont font = m_timeLabel->font();
    font.setHintingPreference(QFont::PreferNoHinting);
    m_timeLabel->setFont(font);
    QFrame::showEvent(event);
}

CourseInfoHistoryBoxUpper::CourseInfoHistoryBoxUpper(QWidget* parent)
    : CourseInfoBoxUpper(parent)
{
    m_courseNameLabel->setWordWrap(true);
    m_courseNameLabel->setMaxWidth(476);
    m_teacherNameLabel->setMaxWidth(120);
    m_beginTimeLabel = new QLabel(this);
    m_beginTimeLabel->setObjectName(QStringLiteral("CourseInfoBox_historyBeginTimeLabel"));
    m_lengthLabel = new QLabel(this);
    m_lengthLabel->setObjectName(QStringLiteral("CourseInfoBox_historyCourseLastTimelabel"));
    m_inviteLabel->hide();
    m_timeLabel->hide();

    // takeAt hands over the layout item, which must be deleted here; the label it wrapped is a
    // child of this widget and survives. The base fillContent still writes to m_inviteLabel and
    // m_timeLabel, so both must stay alive.
    while (QLayoutItem* item = m_centerHLayout->takeAt(0))
        delete item;
    m_bottomHLayout->removeWidget(m_timeLabel);
    m_centerHLayout->addWidget(m_beginTimeLabel);
    m_centerHLayout->addSpacing(12);
    m_centerHLayout->addWidget(m_lengthLabel);
    m_centerHLayout->addStretch(0);
}

void CourseInfoHistoryBoxUpper::fillContent(QSharedPointer<const CourseInfoObject> info)
{
    // Must come before the hide: the base fill shows the invitation label whenever the course has
    // a code.
    CourseInfoBoxUpper::fillContent(info);
    // The invitation code has no place on a past course.
    m_inviteLabel->hide();
    if (!info)
        return;
    const CourseInfo& course = info->info;
    // A nonzero record_dura, divided as milliseconds, wins over duration, divided as seconds. So
    // record_dura 2730000 gives 45, record_dura 0 with duration 3000 gives 50, and record_dura
    // 30000 gives 0, raised to 1 below.
    qint64 minutes = course.record_dura != 0 ? course.record_dura / 60000 : qint64(course.duration / 60);
    if (minutes < 1)
        minutes = 1;
    m_lengthLabel->setText(
        uiText("IDS_COURSE_TIME").arg(QString::number(minutes) + uiText("IDS_MINUTE")));
    m_beginTimeLabel->setText(uiText("IDS_START_ARGS")
                                  .arg(TimeCalibrator::instance()->fromTimeT(course.course_time).toString(
                                      QStringLiteral("hh:mm"))));
}

// updateUrgent returns at once on this answer, so the divider stays and no urgent property or
// spacing is set.
bool CourseInfoHistoryBoxUpper::isUrgent(QSharedPointer<const CourseInfoObject> info) const
{
    Q_UNUSED(info);
    return false;
}

} // namespace VX
