/*
 * Shows a two-button popup with a check mark at the setting's stored value. It only reads the
 * configuration: a click is passed on as a signal, and storing the choice is left to whoever
 * receives it.
 */
#include "kevrin/mainwindow/changemodewidget.h"

#include "kevrin/settings/globalconfig.h"
#include "base/uitext.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace VX {

namespace {

QPushButton* makeModeButton(const char* key, QWidget* parent)
{
    auto* button = new QPushButton(uiText(key), parent);
    button->setObjectName(QStringLiteral("ChangeModeWidget_btn"));
    button->setFixedSize(70, 20);
    return button;
}

} // namespace

ChangeModeWidget::ChangeModeWidget(int mode, QWidget* parent)
    : QFrame(parent), m_mode(mode)
{
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setObjectName(QStringLiteral("ChangeModeWidget"));
    setFixedSize(80, 60);

    m_openBtn = makeModeButton("IDS_OPEN", this);
    m_closeBtn = makeModeButton("IDS_CLOSE_V2", this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(0);
    layout->addWidget(m_openBtn);
    layout->addWidget(m_closeBtn);

    m_checkIcon = new QLabel(this);
    m_checkIcon->setObjectName(QStringLiteral("ChangeModeWidget_icon"));
    m_checkIcon->setFixedSize(12, 10);

    connect(m_openBtn, &QPushButton::clicked, this, &ChangeModeWidget::openBtnClicked);
    connect(m_closeBtn, &QPushButton::clicked, this, &ChangeModeWidget::closeBtnClicked);
}

// The value is read at each showing, so a change made since the last one is picked up. Any mode
// other than CompatibleMode reads the high-DPI setting.
void ChangeModeWidget::showEvent(QShowEvent* event)
{
    GlobalConfig* config = GlobalConfig::GetInstance();
    const bool on = m_mode == CompatibleMode ? config->GetAutoOpenGL() : config->GetHighDpiScaling();
    // The mark goes to y 14 for the upper button, or 20 lower, one button height, for the lower
    // one. It lies over the button, so it has to be raised above it.
    m_checkIcon->move(53, on ? 14 : 34);
    m_checkIcon->raise();
    QFrame::showEvent(event);
}

} // namespace VX
