/*
 * Lays out an icon, a text and a reload button in the middle of the panel; a click on the button
 * leaves as signal_reload, and nothing is reloaded or hidden here.
 */
#include "kevrin/classroomwindow/canvas/toolbar/loadfailpanel.h"

#include "base/locale.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace VX {

LoadFailPanel::LoadFailPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("LoadFailPanel"));
    Locale* locale = Locale::GetInstance();
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("LoadFailIcon"));
    // No picture is set here; the fixed size holds its place in the layout.
    icon->setFixedSize(230, 177);
    auto* tip = new QLabel(locale->GetStringFromID(QStringLiteral("IDS_LOAD_FAILED")), this);
    tip->setObjectName(QStringLiteral("LoadFailTip"));
    auto* reload = new QPushButton(locale->GetStringFromID(QStringLiteral("IDS_RELOAD")), this);
    reload->setObjectName(QStringLiteral("CommonBtn1"));
    reload->setFixedSize(98, 36);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    // This stretch and the one at the end share the spare height, which centres the column.
    layout->addStretch();
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    layout->addWidget(tip, 0, Qt::AlignHCenter);
    layout->addSpacing(30);
    layout->addWidget(reload, 0, Qt::AlignHCenter);
    layout->addStretch();

    connect(reload, &QPushButton::clicked, this, &LoadFailPanel::signal_reload);
}

} // namespace VX
