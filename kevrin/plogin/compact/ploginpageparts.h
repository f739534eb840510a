#pragma once

#include <QString>

class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QPushButton;
class QWidget;
class PLoginVerifyEditWidget;

namespace VX {
class VerifyHttpHelper;
}

// Pieces the compact login pages have in common.
namespace PLoginPage {

// The page's column: no spacing, 30 pixels free left and right.
QVBoxLayout* createColumn(QWidget* page);
// Names widget, fixes its height and puts it under the others in column.
void addFixedRow(QVBoxLayout* column, QWidget* widget, const QString& name, int height);

// The error row under the fields: a 12x12 icon and a text, pushed right, both hidden.
QHBoxLayout* createErrorRow(QWidget* page, QLabel*& icon, QLabel*& detail);
// Puts text in the error row and shows it.
void showError(QLabel* icon, QLabel* detail, const QString& text);

// Locks the page while its login runs, the button saying so; false unlocks it again.
void setLoggingIn(QWidget* page, QPushButton* loginButton, bool loggingIn);
// A field changed to changedText: an empty field turns the button off, two filled fields on.
void followFields(QPushButton* loginButton, const QString& changedText, bool bothFilled);

// Why no code may be asked for this phone; empty when one may.
QString phoneProblem(const QString& phone);
// Starts the countdown, asks for a text-message code and says so in a toast.
void requestCode(VX::VerifyHttpHelper* helper, QWidget* page, PLoginVerifyEditWidget* codeField,
                 const QString& phone, int bizType);

} // namespace PLoginPage
