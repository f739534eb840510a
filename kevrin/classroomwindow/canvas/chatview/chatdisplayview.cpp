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
        return QNetworkAccessManager::createRequest(op, QNetworkRequest(QUrl()), data);
    }
};

class EmbeddedOnlyFactory : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager* create(QObject* parent) override { return new EmbeddedOnlyAccessManager(parent); }
};

EmbeddedOnlyFactory* embeddedOnlyFactory()
{
    static EmbeddedOnlyFactory factory;
    return &factory;
}

QString displayName(quint32 uid, int type)
{
    return type == ChatDisplayView::SystemChatMessage ? QString() : chatSenderName(uid);
}

int displayIdentity(quint32 uid, int type)
{
    return type == ChatDisplayView::SystemChatMessage ? int(ChatDisplayView::StudentIdentity)
                                                      : chatSenderIdentity(uid);
}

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

void ChatDisplayView::addMessage(quint32 uid, int type, const QString& text, int groupId, bool show)
{
    // Without a signed-in user there are no groups: nothing kept.
    const UserConfig* config = UserConfig::GetInstance();
    if (config && config->GetGroupFlag() != 0) {
        QList<StoredMessage>& list = m_history[groupId];
        if (list.size() >= kHistoryLimit)
            list.removeFirst();
        list.append(StoredMessage{uid, type, text});
    }
    if (show)
        insert(uid, type, text);
}

void ChatDisplayView::showGroup(int groupId)
{
    invokeQmlMethod(QStringLiteral("chatMessageView"), "clearMessage");
    const QList<StoredMessage> list = m_history.value(groupId);
    for (const StoredMessage& message : list)
        insert(message.uid, message.type, message.text);
}

void ChatDisplayView::refreshView()
{
    update();
    if (QQuickWindow* window = quickWindow())
        window->update();
}

void ChatDisplayView::insert(quint32 uid, int type, const QString& text)
{
    const QString id = type == SystemChatMessage ? QString() : QString::number(uid);
    invokeQmlMethod(QStringLiteral("chatMessageView"), "insertMessage", Q_ARG(QVariant, id),
                    Q_ARG(QVariant, type), Q_ARG(QVariant, displayName(uid, type)),
                    Q_ARG(QVariant, chatDisplayHtml(text)), Q_ARG(QVariant, displayIdentity(uid, type)));
}

} // namespace VX
