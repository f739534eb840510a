#pragma once

#include "kevrin/http/httphelperbase.h"
#include "kevrin/room/gadgethttphelper.h"

#include <QString>
#include <QStringList>
#include <QVector>

class QTimer;

namespace VX {

struct PrepareCardRequest {
    QString course_id;
    QVector<QString> options;
    QVector<QString> results;
    QVector<QString> participants;
};

struct CommitAnswerRequest {
    QString student_key;
    QString course_id;
    QString answer;
};

// The answer card's requests. Prepare, commit and end are its own; the status and the
// removal go through the class-tool fetcher, whose answers it passes on. State fetches asked
// for "at the next tick" are folded into at most one per second.
class AnswerHttpProxy : public HttpHelperBase {
    Q_OBJECT
public:
    explicit AnswerHttpProxy(const QString& courseId, QObject* parent = nullptr);
    ~AnswerHttpProxy() override;

    void setCourseId(const QString& courseId);
    QString courseId() const;
    GadgetHttpHelper* statusFetcher() const { return m_fetcher; }

    void prepareCard(PrepareCardRequest& request);
    void commitAnswer(CommitAnswerRequest& request);
    void endAnswer();
    void destroyCard();
    void requestStatus(bool immediately);
    void stopPolling();
    bool isPending() const { return m_pending; }
    QTimer* pollTimer() const { return m_pollTimer; }

    // Bodies as sent: compact JSON, keys in order.
    static QByteArray prepareBody(const PrepareCardRequest& request);
    static QByteArray commitBody(const CommitAnswerRequest& request);
    static QByteArray endBody(const QString& courseId);

signals:
    void answercardStatusUpdated(VX::AnswerCardGadgetStatus status);
    void prepareCardResp(int code);
    void prepareCardNetError();
    void commitAnswerResp(int code);
    void commitAnswerNetError();
    void endAnswerResp(int code);
    void endAnswerNetError();
    void destroyGadgetSucceed();
    void destroyGadgetFailed();

public slots:
    void onTimeout();

protected:
    void processReply(HttpReply* reply) override;
    void processNetError(HttpReply* reply) override;

private:
    GadgetHttpHelper* m_fetcher = nullptr;
    QTimer* m_pollTimer = nullptr;
    bool m_pending = false;
};

} // namespace VX
