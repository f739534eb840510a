#pragma once

#include <QFrame>
#include <QString>

class QHBoxLayout;
class QPushButton;

namespace VX {

class MainTabAnimation;

// The soft shadow of the tabs and of the add button.
void applyTabBarShadow(QWidget* widget);

// One tab of the courseware tab bar: a title button and, when closable, a close button.
class MainTabView : public QFrame {
    Q_OBJECT
public:
    enum Kind { Normal = 0, Compact = 1 };

    MainTabView(int kind, bool closable, QWidget* parent = nullptr);

    // Elided to the button, shown as plain text; the tooltip holds the whole title.
    void setTitle(const QString& title);
    QString title() const { return m_title; }

    int kind() const { return m_kind; }
    // The width the bar reserves for this tab.
    int nominalWidth() const;
    QPushButton* tabButton() const { return m_tabButton; }
    QPushButton* closeButton() const { return m_closeButton; }
    MainTabAnimation* animation() const { return m_animation; }

    // Whether the close button may show; the bar follows its own editable flag.
    void setEditable(bool editable);
    bool isEditable() const { return m_editable; }
    void applyShadow();

signals:
    void closed();
    void clicked();
    void hideAnimationFinished();

private:
    int m_kind = Normal;
    bool m_editable = true;
    QString m_title;
    QPushButton* m_tabButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QHBoxLayout* m_layout = nullptr;
    MainTabAnimation* m_animation = nullptr;
};

} // namespace VX
