#pragma once

#include <QString>

#include <functional>

class QObject;
class QRegExpValidator;
class QWidget;

namespace VX {

class MovableFramelessDlg;
class VerifyHttpHelper;

// Phone numbers the login pages accept have exactly this many digits.
constexpr int kLoginPhoneLength = 11;
// How long the login pages keep a toast up, in milliseconds.
constexpr int kLoginToastMs = 3000;

// The interface text for a string id.
QString loginText(const char* key);

// The validator of a code field: four digits.
QRegExpValidator* makeLoginCodeValidator(QObject* parent);

// First file in folder whose name contains namePart; empty when none.
QString findLoginAvatarFile(const QString& folder, const QString& namePart);

// Gives a login dialog its fixed size, icon, title, close button and Enter key, and has it
// deleted when closed.
void setUpLoginDialog(MovableFramelessDlg* dlg, int width, int height);

// Brings a login window forward when another start of the program sends "app_show";
// any other message is ignored.
void raiseOnAppShow(QWidget* window, const QString& message);

// What the user sees when the server refuses to send a code to the phone.
QString codeRejectedText(const QString& detail);

// Shows the failures of code requests through show, for as long as context lives. A refusal
// or a wait also calls stopCountdown; a refusal adds the check-your-phone hint when
// hintCheckPhone is set. A network fault is logged.
void routeCodeRequestFailures(VerifyHttpHelper* helper, QObject* context, std::function<void()> stopCountdown,
                              std::function<void(const QString&)> show, bool hintCheckPhone);

// Logs a failed update check; the code for "nothing published" is only worth an info line.
void logUpdateCheckFailure(int code, const QString& msg);

// Bounds of a new password.
constexpr int kMinNewPasswordLength = 8;
constexpr int kMaxNewPasswordLength = 32;

// True when a new password fits the bounds and holds a letter and a digit.
bool newPasswordAcceptable(const QString& password);

// The tip that states the new password rule.
QString newPasswordTip();

} // namespace VX
