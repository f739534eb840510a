/*
 * Works from the process environment and the effective user id; a decision to disable the sandbox
 * is written back to the environment, so a later call returns at the first check.
 */
#include "base/webenginesandbox.h"

#include "base/logfront.h"

#include <QByteArray>

#include <unistd.h>

namespace VX::WebEngineSandbox {

namespace {

const char* const kDisableVariable = "QTWEBENGINE_DISABLE_SANDBOX";
const char* const kFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";

bool alreadyOff()
{
    const QByteArray disable = qgetenv(kDisableVariable);
    // Unset, empty and exactly "0" count as not disabled; any other text, even "false", counts as
    // disabled.
    if (!disable.isEmpty() && disable != "0")
        return true;
    return qgetenv(kFlagsVariable).split(' ').contains("--no-sandbox");
}

} // namespace

bool prepare()
{
    static bool logged = false;
    if (alreadyOff())
        return true;
    if (geteuid() != 0)
        return false;
    qputenv(kDisableVariable, "1");
    if (!logged) {
        logged = true;
        VXLOG_WARNING("web engine started without its sandbox: the process runs as root (effective uid 0), "
                      "where the sandbox cannot run");
    }
    return true;
}

} // namespace VX::WebEngineSandbox
