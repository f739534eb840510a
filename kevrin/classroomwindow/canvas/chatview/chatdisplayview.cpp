/*
 * Keeps a history of chat messages per group and mirrors the rows on screen in a QML list. A
 * message passes through store() into its group's history and, if it is to be shown, through
 * place() into m_shown and the QML list. QML rows are addressed by index, so m_shown and the QML
 * list must change together. Own messages start as pending and stay below arriving peer messages
 * until confirmOwnMessage or markOwnMessageUnsent settles them in both lists. The QML engine is
 * set up to load from qrc URLs only.
 */
#include "kevrin/classroomwindow/canvas/chatview/chatdisplayview.h"

#include "kevrin/classroomwindow/canvas/chatview/chatunit.h"
#include "kevrin/settings/userconfig.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QtQml>

namespace VX {

namespace {

// Chat text comes from other members: the list's engine fetches nothing but embedded files.
class EmbeddedOnlyAccessManager : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        if (request.url().scheme() == QLatin1String("qrc"))
            return QNetworkAccessManager::createRequest(op, request, data);
        VXLOG_INFO("chat view refused a non-embedded URL", request.url().scheme());
        // The caller needs a reply object, so a refusal is a request for an empty URL, which ends
        // in an error without reaching the network.
        return QNetworkAccessManager::createRequest(op, QNetworkRequest(QUrl()), data);
    }
};

class EmbeddedOnlyFactory : public QQmlNetworkAccessManagerFactory {
public:
    // The QML engine may call this from more than one thread; the factory holds no state that
    // would need a lock.
    QNetworkAccessManager* create(QObject* parent) override { return new EmbeddedOnlyAccessManager(parent); }
};

EmbeddedOnlyFactory* embeddedOnlyFactory()
{
    // The engine does not take ownership of its factory, so one static object outlives the engines
    // that use it.
    static EmbeddedOnlyFactory factory;
    return &factory;
}

QString displayName(quint32 uid, int type)
{
    return type == ChatDisplayView::SystemChatMessage ? QString() : chatSenderName(uid);
}

int displayIdentity(quint32 uid, int type)
{
    // System rows have no sender to look up; StudentIdentity merely fills the argument the QML
    // call expects.
    return type == ChatDisplayView::SystemChatMessage ? int(ChatDisplayView::StudentIdentity)
                                                      : chatSenderIdentity(uid);
}

// Handed to QmlWidget as a callback because the factory has to be in place before the engine loads
// anything. A null engine still gets the type registered.
void prepareChatEngine(QQmlEngine* engine)
{
    ChatDisplayView::registerQmlType();
    if (engine)
        engine->setNetworkAccessManagerFactory(embeddedOnlyFactory());
}

} // namespace

// The engine of the emotion picker gets the same rule.
void restrictChatEngine(QQmlEngine* engine)
{
    prepareChatEngine(engine);
}

void ChatDisplayView::registerQmlType()
{
    // A local static runs its initializer once, which makes later calls do nothing.
    static const bool registered = [] {
        qmlRegisterUncreatableType<ChatDisplayView>("Classroom", 1, 0, "ChatDisplayView",
                                                    QStringLiteral("message and identity kinds only"));
        return true;
    }();
    Q_UNUSED(registered);
}

ChatDisplayView::ChatDisplayView(QWidget* parent)
    : QmlWidget(QStringLiteral("ChatView/ChatDisplayView/ChatDisplayView.qml"), parent, &prepareChatEngine)
{
    setFixedSize(270, 261);
}

ChatDisplayView::~ChatDisplayView() = default;

namespace {

// Where a message goes: an own one waiting for the room stays below whatever arrives.
int placeRow(const QList<ChatDisplayView::StoredMessage>& list, const ChatDisplayView::StoredMessage& message)
{
    // With the rows peer, own pending, own pending, a peer message gets row 1, above both waiting
    // ones; an own or system message gets row 3, the end.
    if (message.pending || message.type != ChatDisplayView::PeerChatMessage)
        return list.size();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).pending)
            return i;
    }
    return list.size();
}

} // namespace

void ChatDisplayView::addMessage(quint32 uid, int type, const QString& text, int groupId, bool show)
{
    const StoredMessage message{uid, type, text, false, false};
    store(message, groupId);
    if (show) {
        m_shownGroup = groupId;
        place(message);
    }
}

void ChatDisplayView::addOwnMessage(quint32 uid, const QString& text, int groupId, bool show)
{
    const StoredMessage message{uid, MyChatMessage, text, true, false};
    store(message, groupId);
    if (show) {
        m_shownGroup = groupId;
        place(message);
    }
}

bool ChatDisplayView::confirmOwnMessage(const QString& text, int groupId)
{
    // Own messages are appended, so the first pending match is the oldest. Two equal texts are
    // settled one per call.
    const auto confirm = [&text](QList<StoredMessage>& list) {
        for (StoredMessage& m : list) {
            if (m.pending && m.text == text) {
                m.pending = false;
                return true;
            }
        }
        return false;
    };
    bool found = false;
    auto it = m_history.find(groupId);
    if (it != m_history.end())
        found = confirm(it.value());
    // History and m_shown hold separate copies, so both need the change. confirm() stands first,
    // or a match in the history would skip the shown list.
    if (groupId == m_shownGroup)
        found = confirm(m_shown) || found;
    return found;
}

bool ChatDisplayView::markOwnMessageUnsent(const QString& text, int groupId, const QString& notice)
{
    const StoredMessage noticeRow{0, SystemChatMessage, notice, false, false};
    // The row of the notice, -1 when no such message waits.
    const auto mark = [&](QList<StoredMessage>& list) {
        for (int i = 0; i < list.size(); ++i) {
            StoredMessage& m = list[i];
            if (m.pending && m.text == text) {
                m.pending = false;
                m.unsent = true;
                // The insertion may move the list's storage, so `m` must not be used after it.
                list.insert(i + 1, noticeRow);
                return i + 1;
            }
        }
        return -1;
    };
    bool found = false;
    auto it = m_history.find(groupId);
    if (it != m_history.end() && mark(it.value()) >= 0) {
        found = true;
        // The notice can take a full history from 500 to 501, so the oldest row goes.
        if (it.value().size() > kHistoryLimit)
            it.value().removeFirst();
    }
    if (groupId == m_shownGroup) {
        const int row = mark(m_shown);
        if (row >= 0) {
            insert(row, noticeRow.uid, noticeRow.type, noticeRow.text);
            found = true;
        }
    }
    return found;
}

void ChatDisplayView::store(const StoredMessage& message, int groupId)
{
    // Without a signed-in user there are no groups: nothing kept.
    const UserConfig* config = UserConfig::GetInstance();
    // Nothing is stored then, and confirming or marking a message relies on m_shown alone.
    if (!config || config->GetGroupFlag() == 0)
        return;
    QList<StoredMessage>& list = m_history[groupId];
    // Trimmed before the row is worked out, or the index would be off by one after the removal.
    if (list.size() >= kHistoryLimit)
        list.removeFirst();
    list.insert(placeRow(list, message), message);
}

void ChatDisplayView::place(const StoredMessage& message)
{
    // Worked out on m_shown, not the history: the two can differ in length, and the QML row must
    // match m_shown.
    const int row = placeRow(m_shown, message);
    m_shown.insert(row, message);
    insert(row, message.uid, message.type, message.text);
}

void ChatDisplayView::showGroup(int groupId)
{
    invokeQmlMethod(QStringLiteral("chatMessageView"), "clearMessage");
    // A group without history gives an empty list, and the view stays cleared.
    m_shown = m_history.value(groupId);
    m_shownGroup = groupId;
    for (int row = 0; row < m_shown.size(); ++row)
        insert(row, m_shown.at(row).uid, m_shown.at(row).type, m_shown.at(row).text);
}

void ChatDisplayView::refreshView()
{
    update();
    if (QQuickWindow* window = quickWindow())
        window->update();
}

void ChatDisplayView::insert(int row, quint32 uid, int type, const QString& text)
{
    const QString id = type == SystemChatMessage ? QString() : QString::number(uid);
    // QML functions take their arguments as QVariant, so each is wrapped as one for the call to
    // match.
    invokeQmlMethod(QStringLiteral("chatMessageView"), "insertMessageAt", Q_ARG(QVariant, row), Q_ARG(QVariant, id),
                    Q_ARG(QVariant, type), Q_ARG(QVariant, displayName(uid, type)),
                    Q_ARG(QVariant, chatDisplayHtml(text)), Q_ARG(QVariant, displayIdentity(uid, type)));
}

} // namespace VX
