/*
 * Builds one tab from a label above a thin line and colours both by the selected state. setupForm
 * has to run first, since it creates the label and line that the rest of the constructor and
 * applyLook use. A click arrives as the base class's signal and leaves as sigItemClicked with the
 * tab's own id.
 */
#include "phtabbaritemwidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

PHTabBarItemWidget::PHTabBarItemWidget(const PHTabBarItem& item, QWidget* parent)
    : PClickedWidget(parent)
    , m_itemId(item.id)
    , m_text(item.text)
{
    setupForm();
    m_label->setText(m_text);
    applyLook();
    // Fits the widget to the real text, replacing the starting size from setupForm.
    adjustSize();
    connect(this, &PClickedWidget::sigCliked, this, &PHTabBarItemWidget::onCliked);
}

void PHTabBarItemWidget::setupForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("PHTabBarItemWidget"));
    resize(60, 32);
    setWindowTitle(QStringLiteral("Form"));

    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 8, 0, 0);

    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setAlignment(Qt::AlignCenter);
    // Placeholder that the constructor overwrites with the item's text.
    m_label->setText(QStringLiteral("TextLabel"));
    verticalLayout->addWidget(m_label);

    auto* widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    widget->setFixedHeight(8);
    auto* verticalLayout2 = new QVBoxLayout(widget);
    verticalLayout2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout2->setSpacing(0);
    verticalLayout2->setContentsMargins(0, 0, 0, 0);
    auto* horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    // This spacer and its twin after the line share the spare width, which centres the line under
    // the label.
    horizontalLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_line = new QWidget(widget);
    m_line->setObjectName(QStringLiteral("widget_line"));
    m_line->setFixedSize(24, 2);
    horizontalLayout->addWidget(m_line);
    horizontalLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout2->addLayout(horizontalLayout);
    // Takes up the 6 pixels left in the 8 high strip, so the 2 high line stays at its top.
    verticalLayout2->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    verticalLayout->addWidget(widget);
}

void PHTabBarItemWidget::applyLook()
{
    const QString colour = m_selected ? QStringLiteral("#03B5AD") : QStringLiteral("#666666");
    m_label->setStyleSheet(QStringLiteral("QLabel{font-size: 14px;color: %1;}").arg(colour));
    // The unselected line turns transparent rather than hidden, so the layout does not shift when
    // the selection changes.
    const QString line = m_selected ? QStringLiteral("#03B5AD") : QStringLiteral("#00000000");
    m_line->setStyleSheet(
        QStringLiteral("QWidget{background:%1;border:0px;border-radius: 1px;}").arg(line));
}

void PHTabBarItemWidget::setSelected(bool selected)
{
    m_selected = selected;
    applyLook();
}

void PHTabBarItemWidget::onCliked(int id, QUuid uuid)
{
    Q_UNUSED(id);
    Q_UNUSED(uuid);
    // The base class's id is ignored; m_itemId, copied from the item, is the one PHTabBar
    // compares.
    emit sigItemClicked(m_itemId);
}
