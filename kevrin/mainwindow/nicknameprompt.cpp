/*
 * Runs the nick name dialog from the question to the stored result. openNickNamePrompt() shows the
 * dialog and returns at once; its ok signal leads to commitNickName(), which sends the name, and
 * the answer arrives later in onNickNameAnswer(). The course travels along by value through each
 * lambda, because the caller's reference may be gone by then. The name is stored only after the
 * service answers with code 0.
 */
#include "kevrin/mainwindow/nicknameprompt.h"

#include "base/logfront.h"
#include "base/widgets/custominputdlg.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/http/avatarsettinghttphelper.h"
#include "kevrin/mainwindow/mainwindow.h"
#include "kevrin/mainwindow/navwidget.h"
#include "kevrin/plogin/nicknamevalidator.h"
#include "kevrin/plogin/ploginmanager.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/userconfig.h"
#include "base/uitext.h"

namespace VX {

namespace {

constexpr int kToastMs = 3000;
constexpr int kMaxNickLength = 12;

// A null response means an unreadable answer and is treated as a refusal, logged with code -1. A
// refusal returns before anything is stored, so the old name stays in place and a waiting course
// is not entered.
void onNickNameAnswer(MainWindow* window, const QSharedPointer<UpdateNickResponse>& response,
                      const QString& name, const CourseInfo& course)
{
    if (!response || response->code != 0) {
        VXLOG_INFO("nick name refused", response ? response->code : -1);
        // The service's message, else the text of its code; an unreadable answer has neither.
        QString detail = response ? response->msg : QString();
        if (detail.isEmpty() && response)
            detail = response->errorText;
        QString text = uiText("IDS_UPDATE_NAME_FAILED");
        if (!detail.isEmpty())
            text += QStringLiteral(", ") + detail;
        ToastWidget::showToast(window, text, kToastMs);
        return;
    }
    ToastWidget::showToast(window, uiText("IDS_SET_NAME_SUCCEED"), kToastMs);
    if (UserConfig* user = UserConfig::GetInstance())
        user->SetNickName(name);
    PLoginManager::getInstance()->getLoginInfo().nick_name = name;
    GlobalConfig::GetInstance()->SetNickName(name);
    window->navWidget()->setNickName(name);
    if (!course.course_id.isEmpty())
        window->EnterRoom(course);
}

void commitNickName(MainWindow* window, const QString& name, const CourseInfo& course)
{
    // The window owns the request, so it cannot outlive the window even if no answer comes. Both
    // handlers use the window as context object, which drops the connections when the window is
    // destroyed.
    auto* request = new AvatarSettingHttpHelper(window);
    QObject::connect(request, &AvatarSettingHttpHelper::signal_updateNicknameResponse, window,
                     [window, request, name, course](QSharedPointer<UpdateNickResponse> response, const QString&) {
                         onNickNameAnswer(window, response, name, course);
                         // Deferred, because the request is still in the middle of emitting this
                         // signal.
                         request->deleteLater();
                     });
    QObject::connect(request, &AvatarSettingHttpHelper::signal_updateNicknameNetError, window,
                     [window, request](int code, const QString& msg) {
                         VXLOG_INFO("nick name not sent", code, msg);
                         ToastWidget::showToast(window, uiText("IDS_SET_NAME_FAILED"), kToastMs);
                         request->deleteLater();
                     });
    request->UpdateNickName(name);
}

} // namespace

CustomInputDlg* openNickNamePrompt(MainWindow* window, const CourseInfo& course)
{
    auto* dialog = new CustomInputDlg(window->window());
    // Closing destroys the dialog, so the returned pointer must not be used after that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setTitle(uiText(course.course_id.isEmpty() ? "IDS_SET_NAME_TIP" : "IDS_ENTER_ROOM_SET_NAME_TIP"));
    dialog->setValidator(new NickNameValidator(window));
    dialog->setContent(uiText("IDS_SET_NAME_CONTENT_TIP"));
    dialog->setTip(uiText("IDS_SET_NAME_CONSTRAINT"));
    dialog->setMaxLength(kMaxNickLength);
    QObject::connect(dialog, &CustomInputDlg::ok, window,
                     [window, course](const QString& text) { commitNickName(window, text, course); });
    dialog->show();
    return dialog;
}

} // namespace VX
