#pragma once

#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QVariant>

namespace VX {

// The object embedded pages reach as "context" over the web channel: a page calls
// context.onMsg(value), and the owning view hears it as a text or as a JSON value.
class WebEngineJsContext : public QObject {
    Q_OBJECT
public:
    explicit WebEngineJsContext(QObject* parent = nullptr);

signals:
    void recvdMsg(QString msg);
    void recvdJsonMsg(QJsonValue jsonMsg);

public slots:
    // Texts, numbers and booleans arrive as text, objects and arrays as JSON; anything else
    // is dropped.
    void onMsg(QVariant msg);
};

} // namespace VX
