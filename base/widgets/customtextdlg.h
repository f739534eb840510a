/*
 * Asks for consent to a long text: OK starts disabled and the user has to tick the radio button
 * first. Use the constructor with QDialog's signals, or showAsync for a box that calls back and
 * then deletes itself.
 */
#pragma once

#include "base/widgets/masklayerdlg.h"

#include <functional>

class QLabel;
class QPushButton;
class QRadioButton;

namespace VX {

class CommonTitleBar;

// A box for a long text with an acceptance tick that enables OK.
class CustomTextDlg : public MaskLayerDlg {
    Q_OBJECT
public:
    // buttons is a mask, 1 for OK and 2 for Cancel; empty captions leave the standard ones.
    CustomTextDlg(QWidget* parent, const QString& title, int buttons = 3,
                  const QString& okText = QString(), const QString& cancelText = QString());

    // Either callback may be empty. The one matching the answer runs after the box has been
    // hidden.
    static void showAsync(QWidget* parent, const QString& title, const QString& text,
                          const std::function<void()>& onAccept,
                          const std::function<void()>& onReject, int buttons = 3,
                          const QString& okText = QString(), const QString& cancelText = QString(),
                          const QRect& rect = QRect());

    // Every "###" in the text becomes a line break.
    void setContentText(const QString& text);

    // The widgets belong to the box; after showAsync, they go when it closes.
    QLabel* contentLabel() const { return m_contentLabel; }
    QLabel* acceptLabel() const { return m_acceptLabel; }
    QRadioButton* acceptButton() const { return m_acceptBtn; }
    QPushButton* okButton() const { return m_okBtn; }
    QPushButton* cancelButton() const { return m_cancelBtn; }

private:
    CommonTitleBar* m_titleBar = nullptr;
    QLabel* m_contentLabel = nullptr;
    QRadioButton* m_acceptBtn = nullptr;
    QLabel* m_acceptLabel = nullptr;
    QPushButton* m_okBtn = nullptr;
    QPushButton* m_cancelBtn = nullptr;
};

} // namespace VX
