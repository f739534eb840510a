/*
 * Keeps a push connection up for the signed-in user: it connects, sends the login message, reports
 * classroom presence, hands incoming messages to the job dispatcher and retries after failures.
 * Connecting, reconnecting and disconnecting are posted to the control object, and their outcomes
 * come back as queued calls, which lets flags and timers stay on the manager's own thread.
 * connectServer() opens a session and logout() ends it; both raise m_generation so that late
 * connect results of an older session are dropped. Separate timers serve a failed first connect, a
 * lost connection and a refusal by the server.
 */
#include "kevrin/websocket/globalwebsocketmanager.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/http/responseerror.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/websocket/listener/websocketlistener.h"
#include "kevrin/websocket/pushcontrolthread.h"
#include "kevrin/websocket/websocketjobdispatcher.h"

#include <QMetaMethod>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace VX {

namespace {

constexpr int kPushServerUrlId = 65;
constexpr int kRetryIntervalMs = 2000;
// The error reaction shows the text of a code that does not sign out as a toast.
constexpr int kToastOnlyCode = 0;
// Result code whose text says the sign-in is no longer valid.
constexpr int kTokenInvalidCode = 3;

// The first manager constructed and still alive, whether made by instance() or directly. This
// pointer does not own it.
GlobalWebSocketManager* g_current = nullptr;

// Kept apart from the manager, so a notifier can register before one exists and stay registered
// after one is destroyed. The QPointer turns null when the notifier is deleted.
struct NotifierRegistration {
    QPointer<QObject> notifier;
    std::function<bool()> liveClassOpen;
};

NotifierRegistration& notifierRegistration()
{
    static NotifierRegistration registration;
    return registration;
}

// Login and keep-alive bodies carry the sign-in token, so a body has to pass through here before
// it is logged.
QString redacted(const QByteArray& body)
{
    return QString::fromUtf8(redactSecrets(body));
}

// The manager instance() makes when none was made before.
std::unique_ptr<GlobalWebSocketManager>& ownedManager()
{
    static std::unique_ptr<GlobalWebSocketManager> owned;
    return owned;
}

} // namespace

// A manager constructed directly takes precedence over making one here. The caller does not own
// the result in either case.
GlobalWebSocketManager* GlobalWebSocketManager::instance()
{
    if (g_current)
        return g_current;
    std::unique_ptr<GlobalWebSocketManager>& owned = ownedManager();
    if (!owned)
        owned.reset(new GlobalWebSocketManager(ServerUrlTable::GetInstance()->GetUrl(kPushServerUrlId)));
    return owned.get();
}

// Destroys only a manager made by instance(); one constructed directly is left to its owner.
void GlobalWebSocketManager::destroyInstance()
{
    ownedManager().reset();
}

GlobalWebSocketManager::GlobalWebSocketManager(const QString& address, QObject* parent)
    : QObject(parent)
    , m_listener(new WebSocketListener(address, this))
    , m_reconnectTimer(new QTimer(this))
    , m_connectRetryTimer(new QTimer(this))
    , m_fatalRetryTimer(new QTimer(this))
    , m_control(new PushControlThread(this))
{
    if (!g_current)
        g_current = this;

    // This timer repeats until stopped, while the other two fire once and are started again for
    // each wait.
    m_reconnectTimer->setInterval(kRetryIntervalMs);
    m_connectRetryTimer->setSingleShot(true);
    m_connectRetryTimer->setInterval(kRetryIntervalMs);
    m_fatalRetryTimer->setSingleShot(true);

    // Queued always: a callback raised inside a library call must not re-enter the library.
    connect(m_listener, &WebSocketListener::connected, this, &GlobalWebSocketManager::onConnected,
            Qt::QueuedConnection);
    connect(m_listener, &WebSocketListener::disconnected, this, &GlobalWebSocketManager::onDisConnected,
            Qt::QueuedConnection);
    connect(m_listener, &WebSocketListener::messageReceived, this,
            &GlobalWebSocketManager::onMessageReceived, Qt::QueuedConnection);
    connect(m_listener, &WebSocketListener::error, this, &GlobalWebSocketManager::onError,
            Qt::QueuedConnection);
    connect(m_listener, &WebSocketListener::reconnectFailed, this,
            &GlobalWebSocketManager::onReconnectFailed, Qt::QueuedConnection);
    connect(m_listener, &WebSocketListener::reconnectSucceed, this,
            &GlobalWebSocketManager::onReconnectSucceed, Qt::QueuedConnection);

    connect(m_reconnectTimer, &QTimer::timeout, this, &GlobalWebSocketManager::onReconnectTimerTick);
    connect(m_connectRetryTimer, &QTimer::timeout, this, [this]() {
        if (m_active)
            attemptConnect();
    });
    connect(m_fatalRetryTimer, &QTimer::timeout, this, &GlobalWebSocketManager::onFatalRetryTimeout);

    // Covers a notifier registered before this manager was made; registerClassroomNotifier()
    // handles the opposite order.
    if (QObject* notifier = notifierRegistration().notifier.data())
        attachNotifier(notifier);
}

// Posted jobs hold a raw listener pointer, so the control must be stopped here, before the QObject
// base deletes the listener as a child. Raising the generation makes any connect result still to
// come stale.
GlobalWebSocketManager::~GlobalWebSocketManager()
{
    m_active = false;
    ++m_generation;
    m_reconnectTimer->stop();
    m_connectRetryTimer->stop();
    m_fatalRetryTimer->stop();
    WebSocketListener* listener = m_listener;
    m_control->post([listener]() { listener->disconnect(); });
    m_control->stop();
    if (g_current == this)
        g_current = nullptr;
}

void GlobalWebSocketManager::setConnectRetryIntervalMs(int ms)
{
    // Values below 1 become 1, because a zero interval would fire on every pass of the event loop.
    m_connectRetryTimer->setInterval(qMax(1, ms));
}

void GlobalWebSocketManager::setReconnectIntervalMs(int ms)
{
    m_reconnectTimer->setInterval(qMax(1, ms));
}

// The maximum is lifted to at least the first delay: (5000, 1000) gives a constant 5000. The next
// delay starts over from the first, but a wait already running is not changed.
void GlobalWebSocketManager::setFatalRetryIntervalsMs(int firstMs, int maxMs)
{
    m_fatalRetryFirstMs = qMax(1, firstMs);
    m_fatalRetryMaxMs = qMax(m_fatalRetryFirstMs, maxMs);
    m_fatalRetryMs = m_fatalRetryFirstMs;
}

bool GlobalWebSocketManager::isReconnectTimerActive() const
{
    return m_reconnectTimer->isActive();
}

bool GlobalWebSocketManager::isControlIdle() const
{
    return m_control->pending() == 0;
}

// Replaces any earlier notifier, whose signals are cut from the current manager first so that a
// room change is not reported twice. A null notifier just removes the old one.
void GlobalWebSocketManager::registerClassroomNotifier(QObject* notifier, std::function<bool()> liveClassOpen)
{
    NotifierRegistration& registration = notifierRegistration();
    if (registration.notifier && g_current)
        registration.notifier->disconnect(g_current);
    registration.notifier = notifier;
    registration.liveClassOpen = std::move(liveClassOpen);
    if (notifier && g_current)
        g_current->attachNotifier(notifier);
}

void GlobalWebSocketManager::unregisterClassroomNotifier(QObject* notifier)
{
    NotifierRegistration& registration = notifierRegistration();
    // Only the registered notifier can remove itself; a late call from one already replaced leaves
    // its successor in place.
    if (!notifier || registration.notifier != notifier)
        return;
    if (g_current)
        notifier->disconnect(g_current);
    registration.notifier = nullptr;
    registration.liveClassOpen = nullptr;
}

void GlobalWebSocketManager::attachNotifier(QObject* notifier)
{
    // By name, whatever the window type in the signal's argument is called.
    const QMetaObject* meta = notifier->metaObject();
    // The slots are found by their text signature, so renaming them or giving them arguments still
    // compiles but breaks the lookup at run time.
    const QMetaMethod enter = metaObject()->method(metaObject()->indexOfSlot("slotEnterRoom()"));
    const QMetaMethod leave = metaObject()->method(metaObject()->indexOfSlot("slotLeaveRoom()"));
    int attached = 0;
    // Starting at methodOffset() looks only at signals declared by the notifier's own class, not
    // at inherited ones. The slots take no arguments, so whatever the signals carry is dropped.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal)
            continue;
        const QByteArray name = method.name();
        if (name == "currentClassroomWindowChanged") {
            attached += connect(notifier, method, this, enter) ? 1 : 0;
        } else if (name == "classroomWindowClosed" || name == "classroomCourseOver") {
            attached += connect(notifier, method, this, leave) ? 1 : 0;
        }
    }
    // Three means one signal for entering and two for leaving. A shortfall is only logged, and
    // those found stay connected.
    if (attached != 3)
        VXLOG_WARNING("classroom notifier signals not all found", attached);
}

bool GlobalWebSocketManager::liveClassOpen() const
{
    const NotifierRegistration& registration = notifierRegistration();
    // The callback is used only while its notifier lives, as it may depend on that object;
    // otherwise the window registry answers.
    if (registration.notifier && registration.liveClassOpen)
        return registration.liveClassOpen();
    return hasClassroomWindow();
}

void GlobalWebSocketManager::refreshLogIdentity()
{
    if (UserConfig* cfg = UserConfig::GetInstance())
        m_listener->setLogIdentity(cfg->GetAccount(), cfg->GetUid());
    else
        m_listener->setLogIdentity(QString(), 0);
}

// Further calls do nothing until logout() or a refusal without a token clears m_active. A new
// session also begins with the shortest refusal delay.
void GlobalWebSocketManager::connectServer()
{
    if (m_active) {
        VXLOG_INFO("push channel already started");
        return;
    }
    m_active = true;
    ++m_generation;
    m_fatalRetryMs = m_fatalRetryFirstMs;
    refreshLogIdentity();
    attemptConnect();
}

// Only one connect is under way at a time; the flag is cleared by onConnectAttemptDone() or
// logout().
void GlobalWebSocketManager::attemptConnect()
{
    if (m_connectInFlight)
        return;
    m_connectInFlight = true;
    const quint64 generation = m_generation;
    WebSocketListener* listener = m_listener;
    // Connect() can take long, so it runs as a control job. Its result is queued back together
    // with the generation it started under.
    m_control->post([this, listener, generation]() {
        const bool ok = listener->Connect();
        QMetaObject::invokeMethod(
            this, [this, generation, ok]() { onConnectAttemptDone(generation, ok); },
            Qt::QueuedConnection);
    });
}

void GlobalWebSocketManager::onConnectAttemptDone(quint64 generation, bool ok)
{
    // If an attempt starts in generation 1, logout() makes it 2 and connectServer() 3, the result
    // of the first is ignored. Otherwise it would clear the in-flight flag belonging to the new
    // attempt.
    if (generation != m_generation)
        return;
    m_connectInFlight = false;
    if (!ok && m_active)
        m_connectRetryTimer->start();
}

// The logout message goes out before the disconnect is posted, while the channel can still carry
// it. The in-flight flag is cleared by hand because the raised generation makes the pending
// connect result return early.
void GlobalWebSocketManager::logout()
{
    if (UserConfig* cfg = UserConfig::GetInstance())
        sendClientMessage(WS_MSG_LOGOUT, WebSocketMsg::logoutBody(cfg->GetUid()));
    m_active = false;
    ++m_generation;
    m_connectInFlight = false;
    m_reconnectInFlight = false;
    m_reconnectTimer->stop();
    m_connectRetryTimer->stop();
    m_fatalRetryTimer->stop();
    refreshLogIdentity();
    WebSocketListener* listener = m_listener;
    m_control->post([listener]() { listener->disconnect(); });
}

// An empty token means the one held in the user configuration; with no configuration either, the
// listener keeps what it has.
void GlobalWebSocketManager::updateToken(QString token)
{
    UserConfig* cfg = UserConfig::GetInstance();
    if (token.isEmpty()) {
        if (!cfg)
            return;
        token = cfg->GetToken();
    }
    const QByteArray bytes = token.toLocal8Bit();
    m_listener->setToken(bytes.constData(), bytes.size());
}

void GlobalWebSocketManager::sendUserStatusChanged(WSUserStatus status)
{
    if (!UserConfig::GetInstance())
        return;
    const QByteArray body = WebSocketMsg::userStatusBody(status);
    sendClientMessage(WS_MSG_USER_STATUS, body);
    VXLOG_INFO("sendUserStatusChanged", redacted(body));
}

// Ids must fit in 16 bits: 65536 would otherwise be narrowed to 0 and go out as another message,
// so it returns -1. The body is taken by value because the send call wants a writable pointer, and
// data() detaches it from the caller's bytes.
int GlobalWebSocketManager::sendMessage(int msgid, QByteArray body)
{
    if (msgid < 0 || msgid > 0xFFFF)
        return -1;
    return reliable_send_message(static_cast<unsigned short>(msgid),
                                 reinterpret_cast<unsigned char*>(body.data()), unsigned(body.size()));
}

void GlobalWebSocketManager::sendClientMessage(int msgid, const QByteArray& body)
{
    sendMessage(msgid, body);
}

// The listener gets the status even without a user configuration; the message to the server is
// sent only with one.
void GlobalWebSocketManager::setPresence(WSUserStatus status)
{
    m_listener->setUserStatus(status);
    sendUserStatusChanged(status);
}

// The signal is queued and may arrive after logout(), hence the first test. Login is sent before
// presence so that the server knows the user when the status comes, and a successful connect
// resets the refusal delay.
void GlobalWebSocketManager::onConnected()
{
    if (!m_active)
        return;
    m_fatalRetryMs = m_fatalRetryFirstMs;
    if (UserConfig* cfg = UserConfig::GetInstance()) {
        sendClientMessage(WS_MSG_LOGIN, WebSocketMsg::loginBody(cfg->GetToken(), cfg->GetUid()));
        const QByteArray token = cfg->GetToken().toLocal8Bit();
        m_listener->setToken(token.constData(), token.size());
    }
    VXLOG_INFO("GlobalWebSocket connect successful");
    if (liveClassOpen())
        setPresence(WS_USER_STATUS_IN_ROOM);
}

void GlobalWebSocketManager::onDisConnected()
{
    VXLOG_INFO("GlobalWebSocket disconnect");
}

void GlobalWebSocketManager::onMessageReceived(uint msgid, QString msg)
{
    VXLOG_INFO("push message", msgid, redacted(msg.toUtf8()));
    WebSocketJobDispatcher::instance()->dispatch(int(msgid), msg);
}

void GlobalWebSocketManager::onError(uint code)
{
    VXLOG_CRITICAL("push channel error", code);
    if (!m_active)
        return;
    UserConfig* cfg = UserConfig::GetInstance();
    const QString account = cfg ? cfg->GetAccount() : QString();
    const quint32 uid = cfg ? cfg->GetUid() : 0;
    // Code 1 rebuilds the connection, 2 signs the user out through the dispatcher and 5 is only
    // logged here. Any other code is treated as a refusal by the server.
    switch (code) {
    case 1:
        postDestroyAndReconnect();
        VXLOG_INFO("ReconnectFailedTooManyTimes info=>", account, uid);
        break;
    case 2:
        WebSocketJobDispatcher::instance()->dispatch(WS_MSG_FORCE_LOGOUT, QString());
        break;
    case 5:
        VXLOG_INFO("ReconnectFailed info=>", account, uid);
        break;
    default:
        onFatalError(code);
        break;
    }
}

void GlobalWebSocketManager::onFatalError(uint code)
{
    QString detail = Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_WS_WRONG_VERSION"));
    if (detail.isEmpty())
        detail = Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_NET_EXCEPTION"));
    emit websocketFatalError(detail);
    UserConfig* cfg = UserConfig::GetInstance();
    if (!cfg || cfg->GetToken().isEmpty()) {
        // Without a token the server will never take the sign-in: sign out instead.
        VXLOG_CRITICAL("push channel refused without a sign-in token, signing out", code);
        // The session is ended before the sign-out runs, so a late connect result or timer cannot
        // bring the connection back meanwhile.
        m_active = false;
        ++m_generation;
        m_reconnectTimer->stop();
        logoutForErrorCode(kTokenInvalidCode, nullptr);
        return;
    }
    handleResponseError(kToastOnlyCode, nullptr, detail);
    VXLOG_CRITICAL("push channel refused, retrying", code, m_fatalRetryMs);
    // The short periodic retry is stopped so that only the growing delay decides when to try
    // again.
    m_reconnectTimer->stop();
    m_fatalRetryTimer->start(m_fatalRetryMs);
    // The delay doubles up to the maximum: with 2000 and 10000 set, the waits are 2000, 4000, 8000
    // and then 10000 each time.
    m_fatalRetryMs = qMin(m_fatalRetryMs * 2, m_fatalRetryMaxMs);
}

void GlobalWebSocketManager::onFatalRetryTimeout()
{
    if (m_active)
        postDestroyAndReconnect();
}

// Setting the flag keeps the periodic timer from posting a second attempt until the listener
// reports success or failure.
void GlobalWebSocketManager::postDestroyAndReconnect()
{
    m_reconnectInFlight = true;
    WebSocketListener* listener = m_listener;
    m_control->post([listener]() { listener->destroyAndReconncet(); });
}

void GlobalWebSocketManager::onReconnectTimerTick()
{
    if (!m_active) {
        m_reconnectTimer->stop();
        return;
    }
    // One attempt at a time: a connect may take longer than the interval.
    if (m_reconnectInFlight)
        return;
    m_reconnectInFlight = true;
    WebSocketListener* listener = m_listener;
    m_control->post([listener]() { listener->reconnect(); });
}

void GlobalWebSocketManager::onKeepAliveTimeout()
{
    if (UserConfig* cfg = UserConfig::GetInstance())
        sendClientMessage(WS_MSG_KEEP_ALIVE, WebSocketMsg::keepAliveBody(cfg->GetToken()));
}

void GlobalWebSocketManager::onReconnectTimeout()
{
    if (m_active)
        attemptConnect();
}

void GlobalWebSocketManager::slotEnterRoom()
{
    setPresence(WS_USER_STATUS_IN_ROOM);
}

void GlobalWebSocketManager::slotLeaveRoom()
{
    setPresence(WS_USER_STATUS_LEAVE_ROOM);
}

void GlobalWebSocketManager::onForceLogout()
{
    WebSocketJobDispatcher::instance()->dispatch(WS_MSG_FORCE_LOGOUT, QString());
}

void GlobalWebSocketManager::onReconnectFailed()
{
    m_reconnectInFlight = false;
    // The first failure starts the repeating timer; later ones just clear the flag so that the
    // next tick may try again. During a refusal wait it stays off, or its short interval would
    // undercut the longer delay.
    if (m_active && !m_reconnectTimer->isActive() && !m_fatalRetryTimer->isActive())
        m_reconnectTimer->start();
}

void GlobalWebSocketManager::onReconnectSucceed()
{
    m_reconnectInFlight = false;
    m_reconnectTimer->stop();
}

} // namespace VX
