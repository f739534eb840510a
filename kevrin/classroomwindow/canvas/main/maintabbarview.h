#pragma once

#include <QFrame>
#include <QHash>
#include <QString>
#include <QVector>

class QHBoxLayout;
class QPushButton;
class QTimer;

namespace VX {

class MainTabView;

// The strip of courseware tabs across the top of the canvas: one tab per open courseware,
// the front one marked, tabs animated in and out, an add button while there is room. It
// fades to 30 percent a second after the pointer leaves it.
class MainTabbarView : public QFrame {
    Q_OBJECT
public:
    enum Flag {
        CompactFlag = 1,   // compact, no close button
        UnclosableFlag = 2 // no close button
    };

    explicit MainTabbarView(QWidget* parent = nullptr);

    void insertTab(quint16 id, const QString& title, int flags);
    // Asks to close the tab as its close button would.
    void closeTab(quint16 id);
    // Shrinks the tab out; it goes when the animation ends.
    void closeTabAnimated(quint16 id);
    void clearTabs();
    // Marks the front tab without a signal.
    void setCurrentTab(quint16 id);
    quint16 currentId() const { return m_currentId; }
    void setEditable(bool editable);
    bool isEditable() const { return m_editable; }
    void suspendFade();
    void resumeFade();

    MainTabView* tab(quint16 id) const { return m_tabs.value(id); }
    int tabCount() const { return m_tabs.size(); }
    QPushButton* addButton() const { return m_addButton; }
    // True while the bar shows at reduced opacity or is fading to it.
    bool isFaded() const;
    QTimer* fadeTimer() const { return m_fadeTimer; }

signals:
    void added();
    void tabClosed(quint16 id);
    void tabClicked(quint16 id);
    void clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void selectTab(quint16 id, bool notify);
    void removeTab(quint16 id);
    void layoutBar();
    void startFadeTimer();
    void fade();
    void unfade();
    // The add button and the tabs, which carry shadows while the bar shows in full.
    QList<QWidget*> shadowed() const;

    quint16 m_currentId = 0;
    bool m_editable = true;
    QHBoxLayout* m_tabLayout = nullptr;
    QPushButton* m_addButton = nullptr;
    QHash<quint16, MainTabView*> m_tabs;
    QTimer* m_fadeTimer = nullptr;
    bool m_fadeSuspended = false;
    QVector<quint16> m_closingIds;
};

} // namespace VX
