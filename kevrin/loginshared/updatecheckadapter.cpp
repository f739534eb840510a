/*
 * Forwards the login window's update requests to an UpdateChecker and passes its four results back
 * as the interface's own signals. The checker is a child of the adapter and is deleted with it.
 */
#include "kevrin/loginshared/updatecheckadapter.h"

#include "kevrin/updatecheck/updatechecker.h"

namespace VX {

UpdateCheckAdapter::UpdateCheckAdapter(QObject* parent)
    : IUpdateCheck(parent)
    , m_checker(new UpdateChecker(this))
{
    // Signals are connected straight to signals, with arguments unchanged. This happens in the
    // constructor, before a check can be started through the adapter.
    connect(m_checker, &UpdateChecker::sig_checkUpdateSucceed, this, &IUpdateCheck::sig_checkUpdateSucceed);
    connect(m_checker, &UpdateChecker::sig_checkUpdateFailed, this, &IUpdateCheck::sig_checkUpdateFailed);
    connect(m_checker, &UpdateChecker::checkHotfixSucceed, this, &IUpdateCheck::checkHotfixSucceed);
    connect(m_checker, &UpdateChecker::checkHotfixFailed, this, &IUpdateCheck::checkHotfixFailed);
}

void UpdateCheckAdapter::CheckUpdate(int env)
{
    m_checker->CheckUpdate(env);
}

void UpdateCheckAdapter::CheckHotfix()
{
    m_checker->CheckHotfix();
}

} // namespace VX
