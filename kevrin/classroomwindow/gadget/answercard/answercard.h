#pragma once

#include "kevrin/room/basecmd.h"
#include "kevrin/room/gadgethttphelper.h"

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVector>

namespace VX {

class AnswerChoiceWidget;
class AnswerHttpProxy;
class AnswerResultWidget;
class AnswerSettingWidget;
class AnswerStatisticsWidget;

// Sends the card's room messages (sync type 12) to every member.
class AnswerSyncHelper : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void setPrepareData(const QVector<QString>& options, const QVector<QString>& results);
    QPair<QVector<QString>, QVector<QString>> prepareData() const { return {m_options, m_results}; }
    void sendPrepared();
    void sendCommitted();
    void sendEnded(const QVector<QString>& results);
    void sendClosed();

private:
    void send(qint32 state, const QVector<QString>& options, const QVector<QString>& results);

    QVector<QString> m_options;
    QVector<QString> m_results;
};

// The answer card of one member: created by the canvas for the member's role, fed with the
// class-tool status and the room's card messages.
class AnswerCard : public QObject {
    Q_OBJECT
public:
    // A quiz: per topic its option letters ("ABCD") and its right letters ("B", "AC").
    struct PrepareData {
        QVector<QString> options;
        QVector<QString> results;
    };

    explicit AnswerCard(QObject* parent = nullptr);
    ~AnswerCard() override;

    virtual void open() = 0;
    virtual void init(const AnswerCardGadgetStatus& status, QWidget* parent);
    virtual void onSyncCommand(const AnswerCardSyncCmd& cmd) = 0;
    virtual void closeWindows() = 0;

    // What the canvas hands over: a command or status that is not a valid card is refused
    // whole with a log line.
    void handleSyncCommand(const AnswerCardSyncCmd& cmd);
    static bool commandUsable(const AnswerCardSyncCmd& cmd);

    AnswerHttpProxy* proxy() const { return m_proxy; }
    AnswerSyncHelper* syncHelper() const { return m_sync; }
    QWidget* parentWidget() const;

public slots:
    virtual void onAnswerCardStatusUpdated(const VX::AnswerCardGadgetStatus& status) = 0;

    // A status from the service: used only when it holds a valid card.
    void onStatusArrived(const VX::AnswerCardGadgetStatus& status);

protected:
    AnswerHttpProxy* m_proxy = nullptr;
    AnswerSyncHelper* m_sync = nullptr;
    QPointer<QWidget> m_parent;
};

class AnswerCardTeacher : public AnswerCard {
    Q_OBJECT
public:
    explicit AnswerCardTeacher(QObject* parent = nullptr);

    void open() override;
    void onSyncCommand(const AnswerCardSyncCmd& cmd) override;
    void closeWindows() override;
    virtual void showStatistics(const AnswerCardGadgetStatus& status);

    AnswerSettingWidget* settingWidget() const;
    AnswerStatisticsWidget* statisticsWidget() const;
    QVector<QString> options() const { return m_options; }
    QVector<QString> results() const { return m_results; }

public slots:
    void onAnswerCardStatusUpdated(const VX::AnswerCardGadgetStatus& status) override;
    void onPrepareAnswer(const VX::AnswerCard::PrepareData& data);
    void onRestart();

protected:
    void showSettingWidget();
    void onPrepareCardResp(int code);
    void onPrepareFailed();
    void onEndAnswerResp(int code);
    void onDestroySucceed();
    void onDestroyFailed();

    QPointer<AnswerSettingWidget> m_settingWidget;
    QPointer<AnswerStatisticsWidget> m_statisticsWidget;
    QVector<QString> m_options;
    QVector<QString> m_results;
    bool m_restartPending = false;
};

// The assistant watches the statistics and never acts.
class AnswerCardAdmin : public AnswerCardTeacher {
    Q_OBJECT
public:
    explicit AnswerCardAdmin(QObject* parent = nullptr);

    void open() override;
    void init(const AnswerCardGadgetStatus& status, QWidget* parent) override;
    void onSyncCommand(const AnswerCardSyncCmd& cmd) override;
    void showStatistics(const AnswerCardGadgetStatus& status) override;
    GadgetHttpHelper* statusFetcher() const { return m_fetcher; }

private:
    GadgetHttpHelper* m_fetcher = nullptr;
};

class AnswerCardStudent : public AnswerCard {
    Q_OBJECT
public:
    explicit AnswerCardStudent(QObject* parent = nullptr);

    void open() override {}
    void onSyncCommand(const AnswerCardSyncCmd& cmd) override;
    void closeWindows() override;

    AnswerChoiceWidget* choiceWidget() const;
    AnswerResultWidget* resultWidget() const;
    bool isActive() const { return m_active; }
    QVector<QString> results() const { return m_results; }

public slots:
    void onAnswerCardStatusUpdated(const VX::AnswerCardGadgetStatus& status) override;
    void onAnswerCommitted(const QString& answer);
    void onCommitAnswerResp(int code);
    void onCommitAnswerFailed();

private:
    void showChoiceWidget(const QVector<QString>& options, const QVector<QString>& results);
    void showResultWidget(const QStringList& mine, const QStringList& results);
    void showWaitingResult(const QStringList& mine, int count);

    QPointer<AnswerChoiceWidget> m_choiceWidget;
    QPointer<AnswerResultWidget> m_resultWidget;
    bool m_active = false;
    QVector<QString> m_results;
};

} // namespace VX

Q_DECLARE_METATYPE(VX::AnswerCard::PrepareData)
