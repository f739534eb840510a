/*
 * Sets up application-wide behaviour and filters events before they reach their receivers. QML
 * registrations are collected in a static list first and run by the constructor, so one added
 * later is never run. After that, notify sees each event: it answers a line edit's context menu
 * request with its own menu, consumes gestures and passes the rest to QApplication.
 */
#include "kevrin/common/customqapplication.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/common/customproxystyle.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QVector>

namespace VX {

namespace {
QVector<CustomQApplication::QmlTypeRegistration>& qmlRegistrations()
{
    // A function-local static exists from its first use, so registrations made by other files'
    // static initialisers find it ready.
    static QVector<CustomQApplication::QmlTypeRegistration> registrations;
    return registrations;
}
} // namespace

const char* const CustomQApplication::kLineEditMenuName = "CustomLineEdit_menu";

void CustomQApplication::addQmlTypeRegistration(QmlTypeRegistration registration)
{
    // Null and repeated registrations are ignored, so each function runs once.
    if (registration && !qmlRegistrations().contains(registration))
        qmlRegistrations().append(registration);
}

CustomQApplication::CustomQApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    for (QmlTypeRegistration registration : qmlRegistrations())
        registration();

    // The application takes ownership of the style.
    setStyle(new CustomProxyStyle());
    setEffectEnabled(Qt::UI_FadeTooltip, false);
    setEffectEnabled(Qt::UI_AnimateTooltip, false);
}

CustomQApplication::~CustomQApplication() = default;

bool CustomQApplication::notify(QObject* receiver, QEvent* event)
{
    if (event->type() == QEvent::ContextMenu) {
        auto* lineEdit = qobject_cast<QLineEdit*>(receiver);
        auto* menuEvent = dynamic_cast<QContextMenuEvent*>(event);
        // Disabled line edits and those set to NoContextMenu keep Qt's own handling.
        if (lineEdit && menuEvent && lineEdit->isEnabled()
            && lineEdit->contextMenuPolicy() != Qt::NoContextMenu) {
            showLineEditMenu(lineEdit, menuEvent);
            return true;
        }
    }
    if (event->type() == QEvent::NativeGesture || event->type() == QEvent::Gesture)
        return true;
    return QApplication::notify(receiver, event);
}

void CustomQApplication::showLineEditMenu(QLineEdit* lineEdit, QContextMenuEvent* event)
{
    if (!lineEdit || !event)
        return;
    const Locale* locale = Locale::GetInstance();
    // The order must match markers below, because one index serves both lists.
    const QStringList texts{
        locale->GetStringFromID(QStringLiteral("IDS_CUT")),
        locale->GetStringFromID(QStringLiteral("IDS_COPY")),
        locale->GetStringFromID(QStringLiteral("IDS_PASTE")),
        locale->GetStringFromID(QStringLiteral("IDS_SELECT_ALL")),
    };

    // The menu is a child of the line edit and dies with it; QPointer then turns null, and
    // deleting null does nothing.
    QPointer<QMenu> menu = lineEdit->createStandardContextMenu();
    menu->setObjectName(QString::fromLatin1(kLineEditMenuName));
    menu->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    menu->setAttribute(Qt::WA_TranslucentBackground);

    // Cut, copy, paste and select all stay, each under its own localized name; undo, redo,
    // delete and the separators go.
    static const QStringList markers{QStringLiteral("Cu&t"), QStringLiteral("Copy"),
                                     QStringLiteral("Paste"), QStringLiteral("Select All")};
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions) {
        int kind = -1;
        if (!action->isSeparator()) {
            for (int i = 0; i < markers.size() && kind < 0; ++i) {
                // Matches part of the text because Qt's entries may also hold a mnemonic and a
                // shortcut: "&Copy" followed by a tab and "Ctrl+C" contains "Copy". This relies on
                // Qt's own menu texts being in English.
                if (action->text().contains(markers.at(i)))
                    kind = i;
            }
        }
        if (kind < 0)
            menu->removeAction(action);
        else
            action->setText(texts.at(kind));
    }

    menu->exec(event->globalPos());
    // The line edit may have gone while the menu ran its own loop.
    delete menu.data();
}

} // namespace VX
