#pragma once

#include "kevrin/common/qml/qmlwidget.h"

#include <QList>
#include <QMap>
#include <QString>

class QQmlEngine;

namespace VX {

// Sets a chat engine up: the chat QML types, and no fetching of anything but embedded files.
void restrictChatEngine(QQmlEngine* engine);

// The chat panel's message list, drawn in QML, with the per-group history behind it.
class ChatDisplayView : public QmlWidget {
    Q_OBJECT

public:
    enum ChatMessageType { MyChatMessage = 1, PeerChatMessage = 2, SystemChatMessage = 3 };
    Q_ENUM(ChatMessageType)
    enum ChatIdentityType { StudentIdentity = 1, TeacherIdentity = 2, AssistantIdentity = 3 };
    Q_ENUM(ChatIdentityType)

    struct StoredMessage {
        quint32 uid = 0;
        int type = 0;
        QString text;
        // An own message shown at once but not yet come back from the room.
        bool pending = false;
        // An own message the room never took: shown with the failure notice below it.
        bool unsent = false;
    };

    static constexpr int kHistoryLimit = 500;

    explicit ChatDisplayView(QWidget* parent = nullptr);
    ~ChatDisplayView() override;

    // Registers the QML type "ChatDisplayView" of "Classroom" 1.0; later calls do nothing.
    static void registerQmlType();

    // Stores a message (only in a room with groups) and shows it when `show` is true.
    void addMessage(quint32 uid, int type, const QString& text, int groupId, bool show);
    // An own message, shown at once and held at the end of its list until the room sends
    // it back; what others send meanwhile is placed above it.
    void addOwnMessage(quint32 uid, const QString& text, int groupId, bool show);
    // The room sent an own message back: the oldest waiting one of that text stays where it is.
    // False when none was waiting.
    bool confirmOwnMessage(const QString& text, int groupId);
    // An own message the room never took: the oldest waiting one of that text stays where it
    // is, marked unsent, with `notice` right below it. False when none was waiting.
    bool markOwnMessageUnsent(const QString& text, int groupId, const QString& notice);
    // Replaces the list with the stored history of one group.
    void showGroup(int groupId);
    void refreshView();

    QList<StoredMessage> history(int groupId) const { return m_history.value(groupId); }
    // The rows the list shows, in its order.
    QList<StoredMessage> shown() const { return m_shown; }
    QList<int> historyGroups() const { return m_history.keys(); }

private:
    void store(const StoredMessage& message, int groupId);
    void place(const StoredMessage& message);
    void insert(int row, quint32 uid, int type, const QString& text);

    QMap<int, QList<StoredMessage>> m_history;
    // The rows the list shows, in its order.
    QList<StoredMessage> m_shown;
    int m_shownGroup = 0;
};

} // namespace VX
