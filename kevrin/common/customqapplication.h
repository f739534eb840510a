#pragma once

#include <QApplication>

class QContextMenuEvent;
class QLineEdit;

namespace VX {

// The client's application object: registers the QML types of the views, installs the
// application style, replaces the line edits' English context menu by a localized one and
// swallows gesture events.
class CustomQApplication : public QApplication {
    Q_OBJECT

public:
    // Registers QML types; runs inside the constructor, in the order added.
    using QmlTypeRegistration = void (*)();
    // The areas that own QML view classes add their registration before the application
    // object is made.
    static void addQmlTypeRegistration(QmlTypeRegistration registration);

    CustomQApplication(int& argc, char** argv);
    ~CustomQApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    void showLineEditMenu(QLineEdit* lineEdit, QContextMenuEvent* event);

    // The object name the skin styles the menu by.
    static const char* const kLineEditMenuName;
};

} // namespace VX
