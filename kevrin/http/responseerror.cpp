/*
 * Reacts to service result codes either by signing out through a window that implements
 * ResponseErrorLogoutTarget or by showing a toast over a widget. One registered window is shared
 * by these functions: it stands in for a missing widget and is the first choice for signing out.
 * handleResponseError chooses the reaction, while the last three functions let a caller ask for
 * one directly.
 */
#include "kevrin/http/responseerror.h"

#include "base/logfront.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/http/servererrortext.h"

#include <QPointer>
#include <QWidget>

namespace VX {

namespace {

constexpr int kToastMs = 3000;

// QPointer turns null when the window is destroyed, so a window that never unregistered is not
// used after its deletion.
QPointer<QWidget>& registeredWindow()
{
    static QPointer<QWidget> window;
    return window;
}

// The registered window, else the widget's top-level window, when it can sign out.
ResponseErrorLogoutTarget* logoutTarget(QWidget* widget)
{
    QWidget* window = registeredWindow().data();
    if (!window && widget)
        window = widget->window();
    return dynamic_cast<ResponseErrorLogoutTarget*>(window);
}

} // namespace

bool isLogoutErrorCode(int code)
{
    return code == 2 || code == 3 || code == 4 || code == 7 || code == 56;
}

void handleResponseError(int code, QWidget* widget, const QString& serverMessage)
{
    if (!widget)
        widget = registeredWindow().data();
    if (!widget)
        return;
    if (isLogoutErrorCode(code) && !hasClassroomWindow()) {
        if (ResponseErrorLogoutTarget* target = logoutTarget(widget)) {
            VXLOG_INFO("sign out for result code", code);
            target->doLogout(serverErrorText(code, QString()));
        }
        // Returns even when no target was found, so a sign-out code outside class never ends in a
        // toast.
        return;
    }
    // The server's message is preferred here for any code; serverErrorText would take it only for
    // codes above 58.
    showResponseErrorText(serverMessage.isEmpty() ? serverErrorText(code, QString()) : serverMessage, widget);
}

void registerResponseErrorWindow(QWidget* window)
{
    if (window)
        registeredWindow() = window;
}

void unregisterResponseErrorWindow(QWidget* window)
{
    // Only the current holder clears the slot, so a late call from a replaced window leaves its
    // successor registered.
    if (registeredWindow().data() == window)
        registeredWindow() = nullptr;
}

void logoutForErrorCode(int code, QWidget* widget)
{
    if (ResponseErrorLogoutTarget* target = logoutTarget(widget))
        target->doLogout(serverErrorText(code, QString()));
}

void showResponseErrorText(const QString& text, QWidget* widget)
{
    if (widget)
        ToastWidget::showToast(widget, text, kToastMs);
}

void showResponseErrorCode(int code, QWidget* widget)
{
    showResponseErrorText(serverErrorText(code, QString()), widget);
}

} // namespace VX
