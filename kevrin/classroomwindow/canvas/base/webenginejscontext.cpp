#include "kevrin/classroomwindow/canvas/base/webenginejscontext.h"

#include <QJsonArray>
#include <QJsonObject>

namespace VX {

namespace {

// Objects, arrays and null are no text, whatever QVariant would make of them.
bool isNoText(int type)
{
    return type == QMetaType::Nullptr || type == QMetaType::QVariantMap || type == QMetaType::QVariantHash || type == QMetaType::QVariantList
        || type == QMetaType::QStringList || type == QMetaType::QJsonObject || type == QMetaType::QJsonArray
        || type == QMetaType::QJsonValue || type == QMetaType::QJsonDocument;
}

} // namespace

WebEngineJsContext::WebEngineJsContext(QObject* parent) : QObject(parent) {}

void WebEngineJsContext::onMsg(QVariant msg)
{
    // A JSON value the channel handed over as it is: its text, or its object or array.
    if (msg.userType() == QMetaType::QJsonValue) {
        const QJsonValue value = msg.toJsonValue();
        if (value.isObject() || value.isArray())
            emit recvdJsonMsg(value);
        else if (value.isString() || value.isDouble() || value.isBool())
            emit recvdMsg(value.toVariant().toString());
        return;
    }
    if (!isNoText(msg.userType()) && msg.canConvert<QString>()) {
        emit recvdMsg(msg.toString());
        return;
    }
    const QJsonValue value = QJsonValue::fromVariant(msg);
    if (value.isObject() || value.isArray())
        emit recvdJsonMsg(value);
}

} // namespace VX
