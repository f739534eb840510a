/*
 * Builds the dialog in which a student picks a gift: a title, the carousel and a confirm button. A
 * selection in the carousel enables the button, and a click sends the selected id out through
 * chooseDone. The click does not close the dialog; ScoreStudentObject does that when the service
 * has answered, so after a network error the student can confirm again.
 */
#include "kevrin/classroomwindow/score/student/choosegift/scorechoosegiftwidget.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/commontitlebar.h"
#include "kevrin/classroomwindow/score/student/choosegift/scorechoosegiftqmlview.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace VX {

ScoreChooseGiftWidget::ScoreChooseGiftWidget(const GetAvailableGiftListResponse& list, QWidget* parent)
    : ShadowDlg(parent)
{
    setFixedSize(620, 420);
    // close() therefore also destroys the dialog, and the owner learns of it through destroyed.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* title = new CommonTitleBar(contentFrame());
    title->setTitle(Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_CHOOSE_GIFT")));
    m_carousel = new ScoreChooseGiftQmlView(list, contentFrame());
    m_carousel->setFixedSize(600, 295);
    m_confirm = new QPushButton(Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_CONFIRM")), contentFrame());
    m_confirm->setObjectName(QStringLiteral("CommonBtn1"));
    m_confirm->setFixedSize(98, 36);
    m_confirm->setCursor(Qt::PointingHandCursor);
    // Nothing is chosen yet: confirming now would name no gift.
    m_confirm->setEnabled(false);

    auto* layout = new QVBoxLayout(contentFrame());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(title);
    layout->addSpacing(10);
    layout->addWidget(m_carousel, 0, Qt::AlignHCenter);
    layout->addSpacing(13);
    layout->addWidget(m_confirm, 0, Qt::AlignHCenter);
    layout->addStretch();

    // The id is read from the carousel at the moment of the click, not kept from the last
    // selection signal.
    connect(m_confirm, &QPushButton::clicked, this, [this] { emit chooseDone(m_carousel->selectedItemId()); });
    connect(m_carousel, &ScoreChooseGiftQmlView::selectedItemChanged, this, &ScoreChooseGiftWidget::onSelectedItemChanged);
}

void ScoreChooseGiftWidget::onSelectedItemChanged(QString id)
{
    VXLOG_TRACE_FUNC();
    VXLOG_INFO(QStringLiteral("id=%1").arg(id));
    // Text that is not a number converts to 0, so an empty id or "abc" keeps the button off, while
    // "12" turns it on.
    m_confirm->setEnabled(id.toLongLong() > 0);
}

void ScoreChooseGiftWidget::showEvent(QShowEvent* event)
{
    VXLOG_TRACE_FUNC();
    ShadowDlg::showEvent(event);
}

} // namespace VX
