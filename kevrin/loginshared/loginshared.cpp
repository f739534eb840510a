/*
 * Gathers what the login dialogs share: window set-up, avatar lookup, input rules, interface texts
 * and the wiring of code request failures. The functions keep no state of their own beyond two
 * compiled patterns. The dialogs pass in their callbacks and their own object as context, which
 * ties the connections to the dialog's life.
 */
#include "kevrin/loginshared/loginshared.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/movableframelessdlg.h"
#include "kevrin/plogin/verifyhttphelper.h"

#include <QDir>
#include <QIcon>
#include <QRegExpValidator>
#include <QRegularExpression>
#include <QWidget>

namespace VX {

QString findLoginAvatarFile(const QString& folder, const QString& namePart)
{
    // Each file name contains the empty string, so without this test the first file found would
    // pass for the avatar.
    if (namePart.isEmpty())
        return QString();
    QDir dir(folder);
    // An empty path makes QDir point to the working directory, which exists, hence the separate
    // test.
    if (folder.isEmpty() || !dir.exists())
        return QString();
    // Unsorted leaves the order to the file system, so with several matches the choice is not
    // fixed.
    const QStringList names = dir.entryList(QDir::Files, QDir::Unsorted);
    for (const QString& name : names) {
        if (name.contains(namePart, Qt::CaseSensitive))
            return dir.filePath(name);
    }
    return QString();
}

QRegExpValidator* makeLoginCodeValidator(QObject* parent)
{
    // While typing, "12" counts as incomplete and is allowed; "1234" is acceptable, and a letter
    // or a fifth digit is refused.
    return new QRegExpValidator(QRegExp(QStringLiteral("^[0-9]{4}$"), Qt::CaseSensitive), parent);
}

QString loginText(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

void setUpLoginDialog(MovableFramelessDlg* dlg, int width, int height)
{
    dlg->setFixedSize(width, height);
    dlg->setWindowIcon(QIcon(QStringLiteral(":/Icon/logo.ico")));
    dlg->setWindowTitle(loginText("IDS_APP_NAME"));
    // The dialog deletes itself on closing, so it has to be created with new.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setEnterKeyEnabled(true);
    dlg->addTitleButtons(MovableFramelessDlg::CloseButton);
}

void raiseOnAppShow(QWidget* window, const QString& message)
{
    if (message != QLatin1String("app_show"))
        return;
    // A minimised window is just restored; the explicit activation below is for the other case.
    if (window->isMinimized()) {
        window->showNormal();
        return;
    }
    window->show();
    window->activateWindow();
}

QString codeRejectedText(const QString& detail)
{
    return detail + QLatin1Char(',') + loginText("IDS_PLEASE_CHECK_PHONE_NUMBER");
}

void routeCodeRequestFailures(VerifyHttpHelper* helper, QObject* context, std::function<void()> stopCountdown,
                              std::function<void(const QString&)> show, bool hintCheckPhone)
{
    // The lambdas hold copies of the callbacks, so the caller's may go out of scope. Qt drops the
    // connections when helper or context is destroyed.
    QObject::connect(helper, &VerifyHttpHelper::fetchMsgCodeRejected, context,
                     [stopCountdown, show, hintCheckPhone](const QString& detail) {
                         stopCountdown();
                         show(hintCheckPhone ? codeRejectedText(detail) : detail);
                     });
    QObject::connect(helper, &VerifyHttpHelper::fetchMsgCodeWaitAmonment, context,
                     [stopCountdown, show](const QString& detail) {
                         stopCountdown();
                         show(detail);
                     });
    // The raw error goes to the log while the user sees a general text.
    QObject::connect(helper, &VerifyHttpHelper::fetchMsgCodeNetError, context, [show](int code, const QString& msg) {
        VXLOG_INFO("code request failed", code, msg);
        show(loginText("IDS_FETCH_MSG_CODE_NET_ERROR"));
    });
}

void logUpdateCheckFailure(int code, const QString& msg)
{
    constexpr int kUpdateNotPublished = 5;
    if (code == kUpdateNotPublished)
        VXLOG_INFO("CheckUpdate: no update info");
    else
        VXLOG_CRITICAL("CheckUpdate: failed", code, msg);
}

bool newPasswordAcceptable(const QString& password)
{
    static const QRegularExpression letter(QStringLiteral("[A-Za-z]"));
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    // Length counts UTF-16 units. "abcdefg1" passes with 8; "abcdefgh" lacks a digit. Letters
    // outside A to Z are allowed but do not count as the letter.
    return password.size() >= kMinNewPasswordLength && password.size() <= kMaxNewPasswordLength
        && password.contains(letter) && password.contains(digit);
}

QString newPasswordTip()
{
    // Each arg() fills the lowest-numbered marker left, so the text must name the minimum before
    // the maximum.
    return loginText("IDS_PASSWORD_TIP").arg(kMinNewPasswordLength).arg(kMaxNewPasswordLength);
}

} // namespace VX
