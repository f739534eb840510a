/*
 * Lays out the header row, with the page label on the left and the switch button on the right. The
 * button starts hidden and shows once setTabType picks a tab that offers another way to sign in. A
 * click is passed on as sigChangeLoginTab; changing the page is left to whoever listens.
 */
#include "kevrin/plogin/compact/plogintabwidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>

PLoginTabWidget::PLoginTabWidget(QWidget* parent)
    : QWidget(parent)
{
    setupUi();
    setObjectName(QStringLiteral("PLoginTabWidget"));
    m_nextBtn->hide();
    m_nextBtn->setCursor(Qt::PointingHandCursor);
    connect(m_nextBtn, &QPushButton::clicked, this, &PLoginTabWidget::sigChangeLoginTab);
}

void PLoginTabWidget::setupUi()
{
    setObjectName(QStringLiteral("PLoginTabWidget"));
    resize(375, 28);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMinimumHeight(28);
    setMaximumHeight(30);
    setStyleSheet(QString());
    setWindowTitle(QStringLiteral("PLoginTabWidget"));

    m_layout = new QHBoxLayout(this);
    m_layout->setObjectName(QStringLiteral("horizontalLayout"));
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);

    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName(QStringLiteral("labelCurrPage"));
    m_pageLabel->setMinimumSize(110, 26);
    m_pageLabel->setMaximumSize(110, 30);
    m_pageLabel->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    m_layout->addWidget(m_pageLabel);

    // The expanding spacer takes the spare width and keeps the button at the right edge.
    m_layout->addItem(new QSpacerItem(188, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_nextBtn = new QPushButton(this);
    m_nextBtn->setObjectName(QStringLiteral("pushButtonlNextPage"));
    m_nextBtn->setFixedSize(84, 26);
    m_layout->addWidget(m_nextBtn);
}

// Sets no text: a tab differs by the object names given to label and button, which style sheets
// can select by.
void PLoginTabWidget::setTabType(int type)
{
    switch (type) {
    case VerifyTab:
        m_pageLabel->setObjectName(QStringLiteral("PLoginTabWidgetVerify"));
        m_nextBtn->setObjectName(QStringLiteral("PLoginTabWidgetVerifyNextBtn"));
        m_nextBtn->show();
        break;
    // The button stays hidden here, as the constructor left it.
    case ResetPwdTab:
        m_pageLabel->setObjectName(QStringLiteral("PLoginTabWidgetResetPwd"));
        break;
    // Covers AccountTab and any value outside the enum.
    default:
        m_pageLabel->setObjectName(QStringLiteral("PLoginTabWidgetAccount"));
        m_nextBtn->setObjectName(QStringLiteral("PLoginTabWidgetAccountNextBtn"));
        m_nextBtn->show();
        break;
    }
}
