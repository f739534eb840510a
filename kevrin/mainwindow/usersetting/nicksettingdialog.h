/*
 * Declares the nick name dialog, which reports an accepted name through one signal and leaves
 * saving it to the receiver.
 */
#pragma once

#include "base/widgets/masklayerdlg.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace VX {

// Small dialog over the main window to type a new nick name.
class NickSettingDialog : public MaskLayerDlg {
    Q_OBJECT
public:
    explicit NickSettingDialog(QWidget* parent = nullptr);

    // Puts the current name into the field and selects it.
    void setNick(const QString& nick);

    QLineEdit* lineEdit() const { return m_lineEdit; }
    QLabel* hintLabel() const { return m_textLabel; }
    QPushButton* okButton() const { return m_okBtn; }
    QPushButton* cancelButton() const { return m_cancelBtn; }

signals:
    // Carries a name that passed the validator; cancelling emits nothing.
    void ok(QString nick);

public slots:
    // Runs on every text change and enables or disables OK.
    void checkNickNameValidator(const QString& text);
    void onOkBtnClicked();

private:
    QLineEdit* m_lineEdit = nullptr;
    QLabel* m_textLabel = nullptr;
    QPushButton* m_okBtn = nullptr;
    QPushButton* m_cancelBtn = nullptr;
};

} // namespace VX
