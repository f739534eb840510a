#pragma once

// Set-up shared by the tests of the API helpers. Header only: the server library itself
// stays free of the client, and only tests that link vx_http include this.

#include "httpserver.h"

#include "base/serverurltable.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/http/httprequest.h"

#include <QMetaMethod>
#include <QPointer>
#include <QSignalSpy>
#include <QUrl>
#include <QVariantMap>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>

namespace VX::Test {

// Starts the server, points every address of the URL table at it and starts the network
// thread; false when the server could not listen.
inline bool startApiServer(HttpServer& server)
{
    if (!server.start())
        return false;
    qputenv("VX_SERVER_OVERRIDE", server.authority().toLatin1());
    GlobalNetworkManager::instance()->startThread();
    return true;
}

// The network thread is joined before the server goes.
inline void stopApiServer(HttpServer& server)
{
    GlobalNetworkManager::instance()->exitThread();
    server.stop();
}

// Path of an address of the URL table.
inline QByteArray apiPath(int urlId)
{
    return QUrl(ServerUrlTable::GetInstance()->GetUrl(urlId)).path().toLatin1();
}

// Columns of a table of the requests a helper sends: method, urlId, path and body.
inline void addRequestColumns()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("urlId");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
}

// A row of that table, named after the method.
inline void addRequestRow(const char* method, int urlId, const char* path, const QByteArray& body)
{
    QTest::newRow(method) << QString::fromLatin1(method) << urlId << QByteArray(path) << body;
}

// Waits for the request a call sent and checks it is the only one: a POST on path with
// exactly these body bytes. It goes to *out when given. A failed check fails the running
// test; the caller returns when QTest::currentTestFailed().
inline void verifyOnePost(const HttpServer& server, const QByteArray& path, const QByteArray& body,
                          RecordedRequest* out = nullptr)
{
    QVERIFY(server.waitForRequests(1, 5000));
    const QList<RecordedRequest> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].method, QByteArray("POST"));
    QCOMPARE(requests[0].path, path);
    QCOMPARE(requests[0].body, body);
    if (out)
        *out = requests[0];
}

// Every signal of a helper: records flattened into maps by the test through note(), the
// other signals through spies, whose arguments read as "arg0", "arg1", ...
class HelperSignalWatch {
public:
    // Spies on every signal of the object's own class for which spied(signal) is true.
    void spyOn(QObject* object, const std::function<bool(const QMetaMethod& signal)>& spied)
    {
        const QMetaObject* meta = object->metaObject();
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal && spied(method)) {
                m_spies[QString::fromLatin1(method.name())] =
                    std::make_unique<QSignalSpy>(object, ("2" + method.methodSignature()).constData());
            }
        }
    }

    void note(const QString& name, const QVariantMap& record) { m_records << qMakePair(name, record); }

    int total() const
    {
        int count = m_records.size();
        for (const auto& spy : m_spies)
            count += spy.second->count();
        return count;
    }

    // The name of the one signal so far, its record or arguments to *record.
    QString only(QVariantMap* record) const
    {
        if (total() != 1)
            return QStringLiteral("<%1 signals>").arg(total());
        if (!m_records.isEmpty()) {
            *record = m_records.first().second;
            return m_records.first().first;
        }
        for (const auto& spy : m_spies) {
            if (spy.second->count() == 1) {
                const QList<QVariant> args = spy.second->first();
                for (int i = 0; i < args.size(); ++i)
                    record->insert(QStringLiteral("arg%1").arg(i), args[i]);
                return spy.first;
            }
        }
        return QString();
    }

    // Names of every signal so far: the records in order, then the spied ones.
    QStringList names() const
    {
        QStringList out;
        for (const auto& record : m_records)
            out << record.first;
        for (const auto& spy : m_spies) {
            for (int i = 0; i < spy.second->count(); ++i)
                out << spy.first;
        }
        return out;
    }

    int spyCount() const { return int(m_spies.size()); }

private:
    std::map<QString, std::unique_ptr<QSignalSpy>> m_spies;
    QList<QPair<QString, QVariantMap>> m_records;
};

// Waits for a helper's answer and checks it was exactly one signal, named signal, whose
// record holds every entry of checks (compared as text). Watch gives total() and
// only(QVariantMap*), the name of the one signal with its record. Fails like verifyOnePost.
template <typename Watch>
void verifyOneSignal(const Watch& watch, const QString& signal, const QVariantMap& checks)
{
    QTRY_VERIFY_WITH_TIMEOUT(watch.total() > 0, 5000);
    // A second, unwanted signal would come right after the first.
    QTest::qWait(30);
    QVariantMap record;
    QCOMPARE(watch.only(&record), signal);
    for (auto it = checks.constBegin(); it != checks.constEnd(); ++it) {
        QVERIFY2(record.contains(it.key()), qPrintable(it.key()));
        QCOMPARE(record.value(it.key()).toString(), it.value().toString());
    }
}

// Hands the helper a finished 200 reply for url with body, as the network manager does,
// and waits until the helper has let the reply go.
template <typename Helper>
void handReply(Helper& helper, const QString& url, const QByteArray& body)
{
    HttpRequest request;
    request.setUrl(url);
    // The helper owns the reply once handed over.
    auto* reply = new HttpReply;
    reply->setRequest(request);
    reply->setResp(body);
    reply->setResult(0, 200);
    QPointer<HttpReply> guard(reply);
    helper.handleReply(reply);
    QTRY_VERIFY(!guard);
}

} // namespace VX::Test
