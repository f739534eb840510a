#pragma once

#include <QFrame>

class QHBoxLayout;
class QPushButton;

namespace VX {

class LoginEdit;

// One underlined field of the login forms: the edit plus a button at its right end.
class LoginEditWidget : public QFrame {
    Q_OBJECT
public:
    enum Kind { PhoneKind = 0, PasswordKind = 1, CodeKind = 2 };

    LoginEditWidget(int kind, QWidget* parent = nullptr);

    LoginEdit* edit() const { return m_edit; }
    QPushButton* sideButton() const { return m_sideButton; }
    QString text() const;
    void setText(const QString& text);

signals:
    void textChanged(QString txt);

protected:
    QHBoxLayout* rowLayout() const { return m_rowLayout; }

private:
    LoginEdit* m_edit = nullptr;
    QPushButton* m_sideButton = nullptr;
    QHBoxLayout* m_rowLayout = nullptr;
};

} // namespace VX
