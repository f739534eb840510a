#pragma once

#include <QObject>

namespace VX {

class HttpReply;

// Base of the API helpers that tell answers apart by the routing key of the request.
// A 200 answer goes to processReply; a transport failure or any other status goes to
// processNetError, once per reply.
class HttpHelperBase : public QObject {
    Q_OBJECT
public:
    explicit HttpHelperBase(QObject* parent = nullptr);
    ~HttpHelperBase() override;

    // The same as the slots, for a reply handed over directly.
    void handleReply(HttpReply* reply);
    void handleNetError(HttpReply* reply);

public slots:
    // Sender must be the reply.
    void onReply();
    void onNetError();

protected:
    virtual void processReply(HttpReply* reply) = 0;
    virtual void processNetError(HttpReply* reply) = 0;
};

} // namespace VX
