/*
 * Hosts the login pages and runs the steps before and after signing in. checkUpdate asks for a
 * program update, then for a hotfix; if neither is needed, the dialog shows and tries the stored
 * login. A failed check leads to the same place, so an unreachable update service does not block
 * signing in. After a login the main window opens and the dialog closes.
 */
#include "kevrin/plogin/compact/plogindialog.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "base/singleapplication.h"
#include "kevrin/loginshared/iupdatecheck.h"
#include "kevrin/loginshared/loginshared.h"
#include "kevrin/loginshared/mainwindowhost.h"
#include "kevrin/loginshared/updatecheckadapter.h"
#include "kevrin/plogin/compact/ploginwidget.h"
#include "kevrin/plogin/storedlogin.h"

#include <QHBoxLayout>
#include <QFrame>

PLoginDialog::PLoginDialog(QWidget* parent)
    : VX::ShadowDlg(parent)
    , m_loginWidget(new PLoginWidget(this))
{
    setObjectName(QStringLiteral("PLoginDialog"));
    VX::setUpLoginDialog(this, 385, 677);

    auto* layout = new QHBoxLayout(contentFrame());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_loginWidget);

    // There may be no such application object; the dialog then simply gets no messages from it.
    if (VX::SingleApplication* app = VX::SingleApplication::instance())
        connect(app, &VX::SingleApplication::messageAvailable, this, &PLoginDialog::onAppMessage);
    connect(m_loginWidget, &PLoginWidget::sigLoginSucc, this, &PLoginDialog::enterMainWindow);
}

void PLoginDialog::onAppMessage(const QString& message)
{
    VX::raiseOnAppShow(this, message);
}

void PLoginDialog::enterMainWindow()
{
    // The next window shows before this one closes: the last window closing ends the program.
    if (!VX::MainWindowHost::openMainWindow()) {
        VXLOG_CRITICAL("signed in, but no main window opened; the dialog stays");
        // Closing here would leave the user with no window at all.
        return;
    }
    close();
}

void PLoginDialog::CenterToParent()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    const QSize parentSize = parent->size();
    const QSize dialogSize = size();
    VXLOG_INFO("", parentSize, dialogSize);
    // Centred, then raised by 40 pixels. A parent of 1060 by 680 and a dialog of 385 by 677 give
    // (337, -39).
    const QPoint point((parentSize.width() - dialogSize.width()) / 2,
                       (parentSize.height() - dialogSize.height()) / 2 - 40);
    // The point is relative to the parent, while move on a top-level window expects screen
    // coordinates.
    const QPoint gPoint = parent->mapToGlobal(point);
    VXLOG_INFO("", point, gPoint);
    move(gPoint);
}

void PLoginDialog::setUpdateCheck(VX::IUpdateCheck* check)
{
    // The first checker stays for the dialog's life. To have an effect, this must be called before
    // checkUpdate, which otherwise creates its own.
    if (m_updateChecker) {
        VXLOG_WARNING("update check already chosen; the stand-in is dropped");
        delete check;
        return;
    }
    m_updateChecker = check;
    if (m_updateChecker) {
        // The dialog owns the checker from here on and deletes it with itself.
        m_updateChecker->setParent(this);
        connectUpdateCheck();
    }
}

void PLoginDialog::connectUpdateCheck()
{
    connect(m_updateChecker, &VX::IUpdateCheck::sig_checkUpdateSucceed, this, &PLoginDialog::slotCheckUpdateSucceed);
    connect(m_updateChecker, &VX::IUpdateCheck::sig_checkUpdateFailed, this, &PLoginDialog::slotCheckUpdateFailed);
}

void PLoginDialog::checkUpdate()
{
    VXLOG_TRACE_FUNC();
    const bool hasChecker = m_updateChecker != nullptr;
    VXLOG_INFO("", hasChecker);
    // A checker from setUpdateCheck is already connected; connecting it again would run each slot
    // twice.
    if (!m_updateChecker) {
        m_updateChecker = new VX::UpdateCheckAdapter(this);
        connectUpdateCheck();
    }
    const int env = VX::ServerUrlTable::GetInstance()->GetEnv();
    VXLOG_INFO("", env);
    m_updateChecker->CheckUpdate(env);
}

void PLoginDialog::slotCheckUpdateSucceed(bool need_update)
{
    if (need_update) {
        // An update takes precedence: the dialog closes without trying a login.
        close();
        return;
    }
    m_updateChecker->CheckHotfix();
    // This slot runs after every successful check, and UniqueConnection keeps repeated checks from
    // stacking up connections.
    connect(m_updateChecker, &VX::IUpdateCheck::checkHotfixSucceed, this, &PLoginDialog::onCheckHotfixSucceed,
            Qt::UniqueConnection);
    connect(m_updateChecker, &VX::IUpdateCheck::checkHotfixFailed, this, &PLoginDialog::onCheckHotfixFailed,
            Qt::UniqueConnection);
}

void PLoginDialog::slotCheckUpdateFailed(int code, QString msg)
{
    VX::logUpdateCheckFailure(code, msg);
    // The failure is logged and the login goes on with the installed program; the hotfix check is
    // skipped.
    showAndTryAutoLogin();
}

void PLoginDialog::onCheckHotfixSucceed(bool needUpdate)
{
    if (needUpdate) {
        close();
        return;
    }
    showAndTryAutoLogin();
}

void PLoginDialog::onCheckHotfixFailed()
{
    showAndTryAutoLogin();
}

void PLoginDialog::showAndTryAutoLogin()
{
    // The dialog is visible before the attempt starts, so its progress or error can be seen.
    show();
    tryAutoLogin();
}

void PLoginDialog::tryAutoLogin()
{
    // Read afresh at each attempt, so it uses what is stored at that moment.
    const VX::StoredLogin stored = VX::loadStoredLogin();
    m_loginWidget->startAutoLogin(stored.account, stored.password, stored.flag);
}

void PLoginDialog::startAutoLogin(const QString& account, const QString& password, int flag)
{
    m_loginWidget->startAutoLogin(account, password, flag);
}

void PLoginDialog::showLogoutMessage(const QString& account, const QString& message)
{
    m_loginWidget->showLogoutMessage(account, message);
}

void PLoginDialog::slotLoginSucc()
{
}
