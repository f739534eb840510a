/*
 * Free functions that hold the layout and the login behaviour shared by the pages. They keep no
 * state: each works on the widgets it is handed, and the page keeps ownership of them.
 */
#include "kevrin/plogin/compact/ploginpageparts.h"

#include "base/widgets/toastwidget.h"
#include "kevrin/loginshared/loginshared.h"
#include "kevrin/plogin/compact/ploginverifyeditwidget.h"
#include "kevrin/plogin/verifyhttphelper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace PLoginPage {

QVBoxLayout* createColumn(QWidget* page)
{
    auto* column = new QVBoxLayout(page);
    column->setSpacing(0);
    column->setContentsMargins(30, 0, 30, 0);
    return column;
}

void addFixedRow(QVBoxLayout* column, QWidget* widget, const QString& name, int height)
{
    widget->setObjectName(name);
    widget->setFixedHeight(height);
    column->addWidget(widget);
}

// Hands the two labels back through icon and detail. They belong to page, but the row has no
// parent until the caller adds it to a layout.
QHBoxLayout* createErrorRow(QWidget* page, QLabel*& icon, QLabel*& detail)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    icon = new QLabel(page);
    icon->setObjectName(QStringLiteral("labelErrIcon"));
    icon->setFixedSize(12, 12);
    icon->hide();
    row->addWidget(icon);
    detail = new QLabel(page);
    detail->setObjectName(QStringLiteral("labelErrorDetail"));
    detail->hide();
    row->addWidget(detail);
    return row;
}

void showError(QLabel* icon, QLabel* detail, const QString& text)
{
    detail->setText(text);
    detail->show();
    icon->show();
}

void setLoggingIn(QWidget* page, QPushButton* loginButton, bool loggingIn)
{
    loginButton->setText(VX::loginText(loggingIn ? "IDS_LOGINNING" : "IDS_LOGIN"));
    // Disabling the page disables its fields and buttons with it, so no second login can be
    // clicked meanwhile.
    page->setEnabled(!loggingIn);
}

void followFields(QPushButton* loginButton, const QString& changedText, bool bothFilled)
{
    if (changedText.isEmpty()) {
        loginButton->setEnabled(false);
        return;
    }
    // With the other field still empty the button keeps its present state.
    if (bothFilled)
        loginButton->setEnabled(true);
}

QString phoneProblem(const QString& phone)
{
    // Counts characters, so phone must come without its group blanks.
    if (phone.size() != VX::kLoginPhoneLength)
        return VX::loginText("IDS_PLEASE_ENTER_TRUE_PHONE_NUMER");
    return QString();
}

void requestCode(VX::VerifyHttpHelper* helper, QWidget* page, PLoginVerifyEditWidget* codeField,
                 const QString& phone, int bizType)
{
    // Starting the countdown first disables the fetch button before the request goes out.
    codeField->startCountdown();
    helper->fetchMsgCode(phone, bizType);
    VX::ToastWidget::showToast(page, VX::loginText("IDS_FETCHING_MSG_CODE"), VX::kLoginToastMs);
}

} // namespace PLoginPage
