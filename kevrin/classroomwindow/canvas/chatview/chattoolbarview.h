#pragma once

#include <QHash>
#include <QWidget>

class QHBoxLayout;
class QPushButton;

namespace VX {

// The chat panel's tool bar: the emotion button and, on the teacher side, the switch that
// mutes every student.
class ChatToolbarView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kEmotionTool = 1;

    explicit ChatToolbarView(QWidget* parent = nullptr);

    void setTeacherMode(bool teacherSide);
    void setProhibitChecked(bool checked);
    void setToolsDisabled(bool disabled);
    void releaseToolHover();

    QPushButton* toolButton(int id) const { return m_tools.value(id); }
    QPushButton* prohibitButton() const { return m_prohibitButton; }

signals:
    void toolButtonClicked(int id);
    void prohibitButtonClicked(bool prohibit);

private:
    QHBoxLayout* m_layout = nullptr;
    QPushButton* m_prohibitButton = nullptr;
    QHash<int, QPushButton*> m_tools;
};

// The round unread counter of the screen-share chat button.
class ChatCountView : public QWidget {
    Q_OBJECT

public:
    explicit ChatCountView(QWidget* parent = nullptr);

    void clearCount();
    void increaseCount();
    int count() const { return m_count; }
    // What the badge shows: empty at 0, at most "99".
    QString countText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_count = 0;
};

} // namespace VX
