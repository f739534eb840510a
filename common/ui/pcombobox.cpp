/*
 * Gives the box its own proxy style and list view, then removes the popup's shadow.
 */
#include "pcombobox.h"

#include "pproxystyle.h"

#include <QListView>

PComboBox::PComboBox(QWidget* parent)
    : QComboBox(parent)
{
    auto* style = new PProxyStyle(0);
    // setStyle does not take ownership, so the parent link frees the style.
    style->setParent(this);
    setStyle(style);
    auto* list = new QListView(this);
    list->setObjectName(QStringLiteral("comboBoxListView"));
    setView(list);
    if (QWidget* popup = view()->parentWidget())
        popup->setWindowFlag(Qt::NoDropShadowWindowHint, true);
}
