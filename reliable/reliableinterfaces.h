/*
 * Decouples the receive window and the socket from their owner: the window sends through
 * ISocketHandler and hands bodies and status changes back through callbacks that ReliableFrame
 * implements.
 */
#pragma once

// Internal interfaces between socket, window and frame.
namespace ReliableSdk {

class ISocketHandler {
public:
    virtual ~ISocketHandler() = default;
    // 0 when the bytes were queued, -1 otherwise.
    virtual int send_message(const void* data, int len) = 0;
    virtual int get_status() = 0;
    virtual int get_reconnect_count() = 0;
    virtual int get_out_buf_len() = 0;
};

class IMessageRecver {
public:
    virtual ~IMessageRecver() = default;
    // The window's data is only sure to last for the call; copy what must outlive it.
    virtual int on_message(unsigned short msgid, const char* data, unsigned len) = 0;
};

class ISocketStatusCallBack {
public:
    virtual ~ISocketStatusCallBack() = default;
    virtual int on_socket_status(int status) = 0;
};

class IReliableWindowStatusCallBack {
public:
    virtual ~IReliableWindowStatusCallBack() = default;
    virtual int on_window_status(int status) = 0;
};

} // namespace ReliableSdk
