/*
 * Sets up one navigation button: the type picks the object name, by which a style sheet can
 * address it, and the size, cursor and checkable state are the same for each type. An unlisted
 * type leaves the object name unset.
 */
#include "kevrin/mainwindow/navnamedbutton.h"

#include "kevrin/mainwindow/navtype.h"

namespace VX {

NavNamedButton::NavNamedButton(int type, QWidget* parent)
    : QPushButton(parent), m_type(type)
{
    switch (type) {
    case NavType::Schedule:
        setObjectName(QStringLiteral("NavWidget_schedule"));
        break;
    case NavType::History:
        setObjectName(QStringLiteral("NavWidget_history"));
        break;
    case NavType::ICloud:
        setObjectName(QStringLiteral("NavWidget_icloud"));
        break;
    case NavType::Dev:
        setObjectName(QStringLiteral("NavWidget_dev"));
        break;
    case NavType::Menu:
        setObjectName(QStringLiteral("NavWidget_menu"));
        break;
    default:
        break;
    }
    setFocusPolicy(Qt::ClickFocus);
    setFixedSize(130, 30);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Repeats the inherited click with the button itself as argument, so one slot can serve
    // several buttons.
    connect(this, &QPushButton::clicked, this, [this] { emit clicked(this); });
}

} // namespace VX
