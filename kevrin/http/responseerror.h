#pragma once

#include <QString>

class QWidget;

namespace VX {

// What the main window offers to the common error reaction: signing out with a text.
class ResponseErrorLogoutTarget {
public:
    virtual ~ResponseErrorLogoutTarget() = default;
    virtual void doLogout(const QString& detail) = 0;
};

bool isLogoutErrorCode(int code);
// Sign-out codes sign out through the registered window unless a class is open; anything
// else shows the server message (or the code's text) as a toast over the widget.
void handleResponseError(int code, QWidget* widget, const QString& serverMessage);
void registerResponseErrorWindow(QWidget* window);
void unregisterResponseErrorWindow(QWidget* window);

void logoutForErrorCode(int code, QWidget* widget);
void showResponseErrorText(const QString& text, QWidget* widget);
void showResponseErrorCode(int code, QWidget* widget);

} // namespace VX
