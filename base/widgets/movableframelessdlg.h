#pragma once

#include <QDialog>
#include <QPoint>

class QKeyEvent;
class QPushButton;

namespace VX {

// A frameless top-level dialog dragged by a strip along its top edge. Escape, Enter and
// Space are swallowed unless allowed; optional close, minimise and full-screen buttons
// sit in the top-right corner. Every show centres it on its parent's window.
class MovableFramelessDlg : public QDialog {
    Q_OBJECT
public:
    enum TitleButton { CloseButton = 1, MinimizeButton = 2, FullScreenButton = 4 };

    explicit MovableFramelessDlg(QWidget* parent = nullptr);

    void addTitleButtons(int mask);
    void setTitleButtonsVisible(bool visible);
    void setFullScreenState(int state);
    void setTitleButtonObjectName(int which, const QString& name);
    void setTitleButtonFixedSize(int which, const QSize& size);
    void setTitleButtonRightMargin(int margin);
    void setTitleButtonTopMargin(int margin);
    int titleButtonRightMargin() const { return m_titleBtnRightMargin; }
    int titleButtonTopMargin() const { return m_titleBtnTopMargin; }

    void setEscapeKeyEnabled(bool enabled);
    void setEnterKeyEnabled(bool enabled);
    bool isEscapeKeyEnabled() const { return m_escapeEnabled; }
    bool isEnterKeyEnabled() const { return m_enterEnabled; }
    bool isBlockedKey(const QKeyEvent* event) const;

    void setMovable(bool movable);
    bool isMovable() const { return m_movable; }
    void setDragging(bool dragging);
    bool isDragging() const { return m_dragging; }
    void setDragAreaHeight(int height);
    int dragAreaHeight() const { return m_dragAreaHeight; }

    // The title buttons call these through the virtual table, so subclasses can step in.
    virtual void close();
    virtual void showMinimized();
    virtual void showFullScreen();
    virtual void showNormal();
    virtual void CenterToParent();

signals:
    void closed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* makeTitleButton(const QString& objectName);
    QPushButton* titleButtonFor(int which) const;
    void placeTitleButtons(int width);

    bool m_movable = true;
    bool m_escapeEnabled = false;
    bool m_enterEnabled = false;
    bool m_spaceEnabled = false;
    int m_dragAreaHeight = 40;
    bool m_dragging = false;
    QPoint m_lastDragPos;
    int m_fullScreenState = 0;
    QPushButton* m_closeBtn = nullptr;
    QPushButton* m_minBtn = nullptr;
    QPushButton* m_fullScreenBtn = nullptr;
    QPushButton* m_leaveFullScreenBtn = nullptr;
    int m_titleBtnRightMargin = 10;
    int m_titleBtnTopMargin = 10;
    int m_titleBtnGap = 8;
};

} // namespace VX
