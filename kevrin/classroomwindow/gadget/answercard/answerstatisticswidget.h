/*
 * Declares the widgets that show the state of an answer card, from the outer frame down to single
 * table rows. AnswerStatisticsWidget holds the topic strip, the pages and the buttons; a content
 * widget pairs one topic's summary with its table. Each of these levels has an updateStatus taking
 * an AnswerCardGadgetStatus, so one snapshot can be handed down unchanged and each level picks its
 * own topic from it. Requests travel the other way as signals without arguments.
 */
#pragma once

#include "kevrin/classroomwindow/gadget/answercard/answercardparts.h"
#include "kevrin/room/gadgethttphelper.h"

#include <QAbstractTableModel>
#include <QFrame>
#include <QMap>
#include <QSet>
#include <QTableView>
#include <QTime>
#include <QVector>
#include <QtCharts/QChartView>

// Only pointers to these types appear below, so forward declarations are enough. Code that calls
// through the accessors has to include the Qt headers itself.
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTimer;

namespace VX {

class AnswerStatisticsTableView;

// The chart of the summary: no zooming or dragging.
class AnswerStatisticsChartView : public QtCharts::QChartView {
    Q_OBJECT
public:
    using QtCharts::QChartView::QChartView;

protected:
    // Press, move and release are overridden together because QChartView spreads its rubber band
    // over all three. Letting one of them back through to the base would leave it with half a
    // gesture.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

// One topic's summary: how many answered, the share of right answers, the average time
// and a bar per option letter.
class AnswerStatisticsSummary : public QFrame {
    Q_OBJECT
public:
    AnswerStatisticsSummary(int topic, const AnswerCardGadgetStatus& status, QWidget* parent = nullptr);

    void updateStatus(int topic, const AnswerCardGadgetStatus& status);

    // These three are static: they work from the topic and the status passed in and need no widget
    // to exist.
    static QTime averageTime(int topic, const AnswerCardGadgetStatus& status);
    static QTime normalizeDuration(const QTime& time);
    // QMap iterates in key order, so the letters come out as A, B, C whatever order the answers
    // arrived in.
    static QMap<QChar, int> countLetters(int topic, const AnswerCardGadgetStatus& status);

    int answered() const { return m_answered; }
    int participants() const { return m_participants; }
    int correct() const { return m_correct; }
    QLabel* answeredLabel() const { return m_answeredLabel; }
    QLabel* rateLabel() const { return m_rateLabel; }
    QLabel* timeLabel() const { return m_timeLabel; }
    AnswerStatisticsChartView* chartView() const { return m_chartView; }
    QPushButton* detailButton() const { return m_detailBtn; }

signals:
    // Names no target page: the summary does not know the stack it sits in, and the receiver
    // chooses what to show.
    void changePage();

private:
    void updateChart(const QMap<QChar, int>& counts);

    int m_answered = 0;
    int m_participants = 0;
    int m_correct = 0;
    // A default QTime is null, which differs from 00:00:00: it is invalid and formats as an empty
    // string.
    QTime m_averageTime;
    QString m_rightAnswer;
    QLabel* m_answeredLabel = nullptr;
    QLabel* m_rateLabel = nullptr;
    QLabel* m_timeLabel = nullptr;
    AnswerStatisticsChartView* m_chartView = nullptr;
    QPushButton* m_detailBtn = nullptr;
};

// The students' answers to one topic; a student is listed once, at the place at which its
// first answer to the topic arrived.
class AnswerStatisticsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Its value is 257, as Qt::UserRole is 256. A role apart from DisplayRole lets rows be ordered
    // by a raw value while the cell shows formatted text.
    static constexpr int SortRole = Qt::UserRole + 1;
    struct Row {
        quint32 uid = 0;
        QString groupName;
        QString name;
        QTime time;
        QString answer;
    };

    using QAbstractTableModel::QAbstractTableModel;

    void updateStatus(int topic, const AnswerCardGadgetStatus& status);
    // Hands out a copy, which is cheap through Qt's implicit sharing; a later update does not
    // alter a copy the caller already holds.
    QVector<Row> rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // A QSet has no order, so it can only tell whether a uid is known; the order of arrival has to
    // come from m_rows. Change the two together, or a student could be listed twice or left out.
    QSet<quint32> m_seen;
    QVector<Row> m_rows;
};

class AnswerStatisticsTableView : public QTableView {
    Q_OBJECT
public:
    AnswerStatisticsTableView(int topic, const AnswerCardGadgetStatus& status, QWidget* parent = nullptr);
    void updateStatus(int topic, const AnswerCardGadgetStatus& status);
    AnswerStatisticsTableModel* tableModel() const { return m_model; }

private:
    void updateGroupColumn();

    AnswerStatisticsTableModel* m_model = nullptr;
    // With a sorting proxy between view and model, row 0 on screen may be row 3 of the model. An
    // index taken from the view needs mapToSource before it is used with rows().
    QSortFilterProxyModel* m_proxy = nullptr;
};

// One topic's two pages: the summary and the table.
class AnswerStatisticsContentWidget : public AnswerAnimationStacked {
    Q_OBJECT
public:
    AnswerStatisticsContentWidget(int topic, const AnswerCardGadgetStatus& status, QWidget* parent = nullptr);
    void updateStatus(const AnswerCardGadgetStatus& status);

    AnswerStatisticsSummary* summary() const { return m_summary; }
    AnswerStatisticsTableView* table() const { return m_table; }
    QPushButton* backButton() const { return m_backBtn; }

private:
    AnswerStatisticsSummary* m_summary = nullptr;
    AnswerStatisticsTableView* m_table = nullptr;
    QPushButton* m_backBtn = nullptr;
    // Kept because updateStatus here takes no topic, while those of the summary and the table ask
    // for one.
    int m_topic = 0;
};

// The teacher's and the assistant's view of a running card.
class AnswerStatisticsWidget : public AnswerCardBaseWidget {
    Q_OBJECT
public:
    AnswerStatisticsWidget(const AnswerCardGadgetStatus& status, QWidget* parent = nullptr);

    void updateStatus(const AnswerCardGadgetStatus& status);
    void onEnded();
    void onEndFailed();
    void setOperable(bool operable);
    void stopTiming();

    AnswerNavWidget* topicStrip() const { return m_strip; }
    AnswerAnimationStacked* pages() const { return m_pages; }
    AnswerStatisticsContentWidget* content(int topic) const;
    QPushButton* endButton() const { return m_endBtn; }
    QPushButton* restartButton() const { return m_restartBtn; }
    QLabel* timingLabel() const { return m_timingLabel; }
    QTimer* timingTimer() const { return m_timer; }
    AnswerCardGadgetStatus status() const { return m_status; }

public slots:
    void onEndAnswerClicked();
    void onRestartClicked();
    void changeCurrentWidget(int index);
    void updateTiming();

signals:
    // The widget only announces the wish to end or restart. The outcome of ending is reported back
    // from outside through onEnded or onEndFailed.
    void endAnswer();
    void restart();

private:
    void storeStatus(const AnswerCardGadgetStatus& status);

    AnswerNavWidget* m_strip = nullptr;
    AnswerAnimationStacked* m_pages = nullptr;
    QPushButton* m_endBtn = nullptr;
    QPushButton* m_restartBtn = nullptr;
    AnswerCardGadgetStatus m_status;
    QLabel* m_timingLabel = nullptr;
    QTimer* m_timer = nullptr;
    qint64 m_clock = 0;
    QHBoxLayout* m_buttonRow = nullptr;
};

} // namespace VX
