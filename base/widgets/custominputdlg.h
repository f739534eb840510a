#pragma once

#include "base/widgets/masklayerdlg.h"

class QLabel;
class QPushButton;
class QValidator;

namespace VX {

class CommonTitleBar;
class CustomLineEdit;

// A one-line input box with OK and Cancel; the text is reported through ok.
class CustomInputDlg : public MaskLayerDlg {
    Q_OBJECT
public:
    explicit CustomInputDlg(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setContent(const QString& text);
    void setTip(const QString& text);
    void setMaxLength(int length);
    void setValidator(const QValidator* validator);
    void connectButtons();

    // Closing through the title button counts as Cancel.
    void close() override;

    CustomLineEdit* edit() const { return m_edit; }
    QLabel* contentLabel() const { return m_contentLabel; }
    QLabel* tipLabel() const { return m_tipLabel; }
    QPushButton* okButton() const { return m_okBtn; }
    QPushButton* cancelButton() const { return m_cancelBtn; }

signals:
    void ok(const QString& dirName);
    void cancel();

protected:
    void showEvent(QShowEvent* event) override;

private:
    CommonTitleBar* m_titleBar = nullptr;
    CustomLineEdit* m_edit = nullptr;
    QLabel* m_contentLabel = nullptr;
    QLabel* m_tipLabel = nullptr;
    QPushButton* m_okBtn = nullptr;
    QPushButton* m_cancelBtn = nullptr;
};

} // namespace VX
