#pragma once

#include <QHash>
#include <QPointer>
#include <QSize>
#include <QWidget>

class QFrame;
class QHBoxLayout;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QTimer;

namespace VX {

// The button bar that slides out under a member's tile for the teacher. It only offers the
// buttons and reports the clicks; the tile acts on them.
class PeerFunctionView : public QWidget {
    Q_OBJECT
public:
    enum ButtonId {
        StageButton = 1,
        MicrophoneButton = 2,
        ReportEchoButton = 3,
        AuthorizeAllButton = 4,
        AuthorizePenButton = 5,
        GivePraisingButton = 6,
        CloseAllMicrophonesButton = 7,
        OpenAllMicrophonesButton = 8,
    };

    // parent: the tile's window, so the bar may lie outside the tile.
    PeerFunctionView(int identity, QWidget* tile, QWidget* parent);

    void setStageChecked(bool checked);
    void setMicrophoneChecked(bool checked);
    void setAuthorizeAllChecked(bool checked);
    void setAuthorizePenChecked(bool checked);
    void setButtonVisible(int id, bool visible);
    void setAlignRight(bool alignRight) { m_alignRight = alignRight; }
    bool alignRight() const { return m_alignRight; }

    QPushButton* button(int id) const { return m_buttons.value(id); }
    // The ids of the buttons, in layout order.
    QList<int> buttonIds() const;
    QWidget* container() const;
    bool isHidePending() const;

    // The button ids of a member of this identity, in layout order.
    static QList<int> buttonSet(int identity);

signals:
    void stageButtonClicked(bool on);
    void microphoneButtonClicked(bool on);
    void authorizeAllButtonClicked(bool on);
    void authorizePenButtonClicked(bool on);
    void reportEchoButtonClicked();
    void givePraisingButtonClicked();
    void closeAllMicrophonesButtonClicked();
    void openAllMicrophonesButtonClicked();

public slots:
    void show();
    void hide();
    void close();
    void destroyLater();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setChecked(int id, bool checked);
    void foldContainer();
    void place();

    int m_identity = 0;
    bool m_alignRight = false;
    QTimer* m_hideTimer = nullptr;
    QFrame* m_container = nullptr;
    QPointer<QWidget> m_anchor;
    QHBoxLayout* m_buttonLayout = nullptr;
    QPropertyAnimation* m_showAnimation = nullptr;
    QPropertyAnimation* m_hideAnimation = nullptr;
    QHash<int, QPushButton*> m_buttons;
    QList<int> m_order;
};

// A fixed-size icon whose picture the skin gives by object name.
class PeerIconView : public QWidget {
    Q_OBJECT
public:
    PeerIconView(const QSize& size, QWidget* parent = nullptr);
    void setIconName(const QString& name);
    // As setIconName, and the style follows at once while the icon is shown.
    void changeIconName(const QString& name);
    QString iconName() const;

private:
    QLabel* m_label = nullptr;
};

} // namespace VX
