/*
 * Offers two ways to ask: construct the box and handle QDialog's accepted and rejected signals, or
 * call showAsync with callbacks. The button mask and the captions work the same way in both.
 */
#pragma once

#include "base/widgets/masklayerdlg.h"

#include <functional>

class QFrame;
class QLabel;
class QPushButton;

namespace VX {

class CommonTitleBar;

// The message box: a title, a centred text and OK, Cancel or both. Shown without
// blocking through showAsync, which deletes the box when it closes.
class CustomMsgBox : public MaskLayerDlg {
    Q_OBJECT
public:
    // Bits of a mask, so both together are 3.
    enum Button { OkButton = 1, CancelButton = 2 };

    CustomMsgBox(QWidget* parent, const QString& title, int buttons = OkButton | CancelButton,
                 const QString& okText = QString(), const QString& cancelText = QString());
    ~CustomMsgBox() override;

    // Either callback may be empty; that answer then just closes the box.
    static void showAsync(QWidget* parent, const QString& title, const QString& text,
                          const std::function<void()>& onAccept,
                          const std::function<void()>& onReject,
                          int buttons = OkButton | CancelButton,
                          const QString& okText = QString(), const QString& cancelText = QString(),
                          const QRect& rect = QRect());

    // May enlarge the box, so a size read before the call can be out of date.
    void setContentText(const QString& text);

    // These widgets are destroyed with the box, so the pointers must not be used after it is gone.
    QLabel* contentLabel() const { return m_contentLabel; }
    QPushButton* okButton() const { return m_okBtn; }
    QPushButton* cancelButton() const { return m_cancelBtn; }
    CommonTitleBar* titleBar() const { return m_titleBar; }

private:
    CommonTitleBar* m_titleBar = nullptr;
    QFrame* m_content = nullptr;
    QLabel* m_contentLabel = nullptr;
    QPushButton* m_okBtn = nullptr;
    QPushButton* m_cancelBtn = nullptr;
};

} // namespace VX
