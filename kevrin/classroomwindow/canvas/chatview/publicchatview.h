#pragma once

#include <QFrame>
#include <QPoint>
#include <QString>

#include <functional>

namespace VX {

class ChatDisplayView;
class ChatEmotionView;
class ChatGroupFilterView;
class ChatInputView;
class ChatToolbarView;

// The class window's chat panel: message list, group bar, input, emotion picker and tool bar.
class PublicChatView : public QFrame {
    Q_OBJECT

public:
    // A uniform number below `bound`; tests give their own.
    using Random = std::function<quint64(quint64 bound)>;

    explicit PublicChatView(QWidget* parent = nullptr);
    ~PublicChatView() override;

    // A chat message the room delivered, already checked (see deliverChatRecord).
    void onChatMessage(quint32 uid, const QString& text, quint32 senderGroupId);
    // A chat record of ours the room never took (the room link was lost for good): its row is
    // marked not sent, with the notice of a failed send.
    void onChatUnsent(const QByteArray& record, quint32 senderGroupId);

    void setTeacherMode(bool teacherSide);
    // True means the local member is muted.
    void setChatAllowed(bool muted);
    void setGlobalProhibit(bool prohibited, bool initial);
    void attachTo(QWidget* parent);
    void showPanel();

    quint32 currentChannel() const;
    bool isBlocked() const;
    bool isPickerOpen() const { return m_pickerOpen; }
    void setRandom(Random random) { m_random = std::move(random); }

    ChatInputView* input() const { return m_input; }
    ChatDisplayView* display() const { return m_display; }
    ChatToolbarView* toolbar() const { return m_toolbar; }
    ChatEmotionView* picker() const { return m_picker; }
    ChatGroupFilterView* groupBar() const { return m_groupBar; }

signals:
    void prohibitButtonClicked(bool prohibit);

public slots:
    void onToolButtonClicked(int id);
    void slotGroupChanged(uint32_t grpId, QString grpName);
    void onInputFast();
    void onInputSent(QString message);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void layoutChildren();
    void refreshInputState();
    void addNotice(const QString& text);
    void onEmotionChosen(int id);
    bool opensGame(const QString& message);
    quint64 draw(quint64 bound);

    bool m_teacherSide = false;
    bool m_muted = false;
    bool m_prohibited = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
    ChatInputView* m_input = nullptr;
    ChatDisplayView* m_display = nullptr;
    ChatToolbarView* m_toolbar = nullptr;
    ChatEmotionView* m_picker = nullptr;
    ChatGroupFilterView* m_groupBar = nullptr;
    bool m_pickerOpen = false;
    Random m_random;
};

} // namespace VX
