/*
 * Answers the launcher's static questions from two shared sources, the signed-in user's settings
 * and the open class window. Either may be absent, so each pointer is tested before it is read.
 */
#include "kevrin/model/course/iclassroomlauncher.h"

#include "kevrin/http/classroomregistry.h"
#include "kevrin/plogin/nicknamevalidator.h"
#include "kevrin/settings/userconfig.h"

#include <QWidget>

namespace VX {

bool IClassroomLauncher::checkNickName()
{
    UserConfig* user = UserConfig::GetInstance();
    return !user || NickNameValidator::isValidNickName(user->GetNickName(), true);
}

bool IClassroomLauncher::isHostOfCurrentClass()
{
    UserConfig* user = UserConfig::GetInstance();
    ClassroomWindowAccess* window = currentClassroomWindow();
    return user && window && user->GetUid() == window->getCourseInfo().host_uid;
}

bool IClassroomLauncher::activateIfOpen(const QString& course_id)
{
    ClassroomWindowAccess* window = currentClassroomWindow();
    if (!window || window->getCourseInfo().course_id != course_id)
        return false;
    QWidget* widget = window->classroomWidget();
    // show() makes a hidden window visible, raise() puts it above its siblings and
    // activateWindow() requests keyboard focus.
    widget->show();
    widget->raise();
    widget->activateWindow();
    return true;
}

} // namespace VX
