/*
 * Wraps the reliable library for one server address: opens and tears down the channel, keeps its
 * state and turns library callbacks into Qt signals. Connect() hands this object to the library
 * and returns once initialisation has succeeded or failed; the Connected state is set by
 * on_connect(). State, user status and log identity each have a mutex of their own, because the
 * blocking calls run on a control thread while other threads use the same values.
 */
#include "kevrin/websocket/listener/websocketlistener.h"

#include "base/logfront.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace VX {

namespace {

constexpr int kLibraryBusy = -1;
constexpr int kTokenLimit = 512;

} // namespace

void logFunc(int level, const char* text)
{
    const QString msg = QString::fromUtf8(text ? text : "");
    VXLOG_INFO("reliable", level, msg);
}

WebSocketListener::WebSocketListener(const QString& address, QObject* parent)
    : QObject(parent)
{
    // Splits at the last colon; "host:443/" gives "host" and, once the slash is removed below,
    // "443". With no colon, or only a leading one, the whole text becomes the host.
    const int colon = address.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        m_host = address.left(colon);
        m_port = address.mid(colon + 1);
    } else {
        m_host = address;
    }
    m_port.remove(QLatin1Char('/'));
}

WebSocketListener::~WebSocketListener()
{
    // The library was given a pointer to this object, so it is torn down before the members go.
    reliable_destroy();
}

QString WebSocketListener::identityText() const
{
    std::lock_guard<std::mutex> lock(m_identityLock);
    return QStringLiteral("cfg->GetAccount()=%1,cfg->GetUid()=%2").arg(m_account).arg(m_uid);
}

void WebSocketListener::setLogIdentity(const QString& account, quint32 uid)
{
    std::lock_guard<std::mutex> lock(m_identityLock);
    m_account = account;
    m_uid = uid;
}

bool WebSocketListener::Connect()
{
    setState(Connecting);
    const QByteArray host = m_host.toUtf8();
    bool ok = false;
    // Text that is no number, or one above 65535, becomes 0; the cast below would otherwise wrap
    // 65616 to 80.
    uint port = m_port.toUInt(&ok, 10);
    if (!ok || port > 65535)
        port = 0;
    const int ret = reliable_init(this, &logFunc, host.constData(), static_cast<unsigned short>(port));
    const QString identity = identityText();
    VXLOG_INFO("WebSocketListener::Connect():reliable_init=>", identity, ret);
    if (ret == 0)
        return true;
    // This result also tears the library down, while other failures only reset the state. The
    // attempt counts as failed either way.
    if (ret == kLibraryBusy) {
        disconnect();
        return false;
    }
    setState(Disconnected);
    return false;
}

void WebSocketListener::disconnect()
{
    reliable_destroy();
    setState(Disconnected);
    const QString identity = identityText();
    VXLOG_INFO("WebSocketListener::disconnect():reliable_destroy()=>", identity);
}

void WebSocketListener::destroyAndReconncet()
{
    if (reliable_destroy() == 0) {
        setState(Reconnecting);
        if (Connect())
            emit reconnectSucceed();
        else
            emit reconnectFailed();
    }
    const QString identity = identityText();
    VXLOG_INFO("WebSocketListener::destroyAndReconncet():reliable_destroy()=>", identity);
}

// Unlike destroyAndReconncet(), goes straight to Connect() without a teardown. The signal reports
// the result of the initialisation, not that the channel is up.
void WebSocketListener::reconnect()
{
    setState(Reconnecting);
    if (Connect())
        emit reconnectSucceed();
    else
        emit reconnectFailed();
}

void WebSocketListener::setUserStatus(int status)
{
    std::lock_guard<std::mutex> lock(m_statusLock);
    m_userStatus = status;
}

int WebSocketListener::userStatus() const
{
    std::lock_guard<std::mutex> lock(m_statusLock);
    return m_userStatus;
}

int WebSocketListener::setToken(const char* data, int len)
{
    // The longest token accepted is 511 bytes; null data passes only with length 0. A refused
    // token never reaches the library.
    if (len < 0 || len >= kTokenLimit || (len > 0 && !data)) {
        VXLOG_WARNING("token refused for the channel", len);
        return -1;
    }
    return reliable_set_token(reinterpret_cast<const unsigned char*>(data), unsigned(len));
}

bool WebSocketListener::isDisconnected() const
{
    return state() == Disconnected;
}

int WebSocketListener::state() const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_state;
}

bool WebSocketListener::isState(int state) const
{
    return this->state() == state;
}

void WebSocketListener::setState(int state)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_state = state;
}

void WebSocketListener::on_connect(int result)
{
    setState(Connected);
    emit connected(uint(result));
}

void WebSocketListener::on_disconnect()
{
    setState(Disconnected);
    emit disconnected();
}

void WebSocketListener::on_reconnect(int notify_code)
{
    emit reconnected(uint(notify_code));
}

void WebSocketListener::on_error(int code)
{
    // Only code 4 changes the state, and it does so before the signal, so a directly connected
    // slot already sees Disconnected.
    if (code == 4)
        setState(Disconnected);
    emit error(uint(code));
}

void WebSocketListener::on_message(unsigned short msgid, const char* data, unsigned int len)
{
    QString text;
    // Reads up to the first NUL or len bytes, whichever comes first, so the data needs no
    // terminator. The text is a copy and does not depend on the library's buffer; null data gives
    // an empty text.
    if (data)
        text = QString::fromUtf8(data, int(qMin<size_t>(qstrnlen(data, len), size_t(INT_MAX))));
    emit messageReceived(uint(msgid), text);
}

void WebSocketListener::get_heartbeat(char* buf, int size, unsigned short* len)
{
    if (!buf || !len || size <= 0)
        return;
    int status = 0;
    {
        // Held just for the copy, so the formatting does not block setUserStatus().
        std::lock_guard<std::mutex> lock(m_statusLock);
        status = m_userStatus;
    }
    // snprintf returns the length the full text needs, not what fitted: status 3 needs 12
    // characters, but a buffer of 8 holds 7 and the terminator, hence the cap at size - 1.
    const int written = std::snprintf(buf, size_t(size), "{\"status\":%d}", status);
    *len = static_cast<unsigned short>(written < 0 ? 0 : qMin(written, size - 1));
}

} // namespace VX
