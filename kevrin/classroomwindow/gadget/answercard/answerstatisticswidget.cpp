/*
 * Shows how the quiz is going, one page per topic, each with a summary (counts, rate, average
 * time, bar chart) and a table of who answered what. A status snapshot enters at the outer window,
 * which stores it and passes it to the visible topic's page; that page updates both its summary
 * and its table. The other topics catch up from the stored snapshot when they are switched to. One
 * topic number indexes the options, the right answers, each user's answer list, the page stack and
 * the strip alike.
 */
#include "kevrin/classroomwindow/gadget/answercard/answerstatisticswidget.h"

#include "base/uitext.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/gadget/answercard/answercardwindows.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>

namespace VX {

namespace {

constexpr int kToastMs = 3000;
// The base for turning a duration into a QTime: midnight plus 65000 ms reads 00:01:05.
const QTime kMidnight(0, 0);
const QColor kLabelColour(51, 51, 51);

// The answering time of entry `topic`: from the previous answer, or from the start.
qint64 answerSpan(int topic, const QVector<GadgetAnswer>& answers, qint64 start)
{
    // Needs topic < answers.size(), which callers check first. With a start of 1000 and answers at
    // 6000 and 9000, topic 0 took 5000 ms and topic 1 took 3000 ms.
    const qint64 from = topic == 0 ? start : answers[topic - 1].answerTime;
    return answers[topic].answerTime - from;
}

// The label starts without a parent; it gets one when the layout holding it is installed on a
// widget.
QLabel* label(const QString& text, const char* objectName)
{
    auto* l = new QLabel(text);
    l->setObjectName(QLatin1String(objectName));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QVBoxLayout* block(QLabel* value, QLabel* caption)
{
    auto* box = new QVBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addStretch(0);
    box->addWidget(value, 0, Qt::AlignCenter);
    box->addWidget(caption, 0, Qt::AlignCenter);
    return box;
}

QLabel* separator()
{
    auto* cut = new QLabel;
    cut->setObjectName(QStringLiteral("AnswerStatisticsSummary_cutting"));
    cut->setFixedSize(1, 50);
    return cut;
}

} // namespace

// ---------------------------------------------------------------------------

void AnswerStatisticsChartView::mousePressEvent(QMouseEvent* event)
{
    // Skipping the base class keeps the chart's own mouse handling, such as dragging a zoom
    // rectangle, from starting. An ignored event travels on to the parent widget; the release and
    // move handlers do the same.
    event->ignore();
}

void AnswerStatisticsChartView::mouseReleaseEvent(QMouseEvent* event)
{
    event->ignore();
}

void AnswerStatisticsChartView::mouseMoveEvent(QMouseEvent* event)
{
    event->ignore();
}

// ---------------------------------------------------------------------------

AnswerStatisticsSummary::AnswerStatisticsSummary(int topic, const AnswerCardGadgetStatus& status, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("AnswerStatisticsSummary"));
    m_answeredLabel = label(QString(), "AnswerStatisticsSummary_answerCount");
    m_rateLabel = label(QString(), "AnswerStatisticsSummary_correctRate");
    m_timeLabel = label(QStringLiteral("00:00"), "AnswerStatisticsSummary_answerCount");
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->setContentsMargins(45, 0, 45, 10);
    row->addLayout(block(m_answeredLabel, label(uiText("IDS_ANSWER_COUNT"), "AnswerStatisticsSummary_msg")));
    row->addSpacing(33);
    row->addWidget(separator(), 0, Qt::AlignBottom);
    row->addSpacing(23);
    row->addLayout(block(m_rateLabel, label(uiText("IDS_CORRECT_RATE"), "AnswerStatisticsSummary_msg")));
    row->addSpacing(23);
    row->addWidget(separator(), 0, Qt::AlignBottom);
    row->addSpacing(33);
    row->addLayout(block(m_timeLabel, label(uiText("IDS_AVERAGE_TIME"), "AnswerStatisticsSummary_msg")));

    m_detailBtn = new QPushButton(uiText("IDS_ANSWER_DETAIL"), this);
    m_detailBtn->setObjectName(QStringLiteral("CourseInfoBox_btm_cwBtn"));
    m_detailBtn->setFlat(true);
    m_detailBtn->setCursor(Qt::PointingHandCursor);
    // The summary knows nothing of the page stack it sits in. It only emits changePage, and the
    // enclosing content widget does the sliding.
    connect(m_detailBtn, &QPushButton::clicked, this, &AnswerStatisticsSummary::changePage);

    auto* chart = new QtCharts::QChart;
    chart->setBackgroundBrush(QColor(238, 241, 245));
    m_chartView = new AnswerStatisticsChartView(chart, this);
    m_chartView->setRenderHint(QPainter::Antialiasing, true);
    m_chartView->setFixedSize(360, 190);
    m_chartView->setRubberBand(QtCharts::QChartView::RectangleRubberBand);
    m_chartView->setContentsMargins(0, 0, 0, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(row);
    layout->addSpacing(40);
    layout->addWidget(m_chartView, 0, Qt::AlignHCenter);
    layout->addWidget(m_detailBtn, 0, Qt::AlignHCenter);
    // Has to come last: it writes into the labels and the chart view created above.
    updateStatus(topic, status);
}

// Clamps to the range from 1 second to 1:39:59, so 400 ms becomes 00:00:01 and two hours become
// 01:39:59.
QTime AnswerStatisticsSummary::normalizeDuration(const QTime& time)
{
    static const QTime kShortest(0, 0, 1);
    static const QTime kLongest(1, 39, 59);
    if (time < kShortest)
        return kShortest;
    if (time > kLongest)
        return kLongest;
    return time;
}

// Averages over the users who have answered this topic, not over all participants. Spans of 4000
// and 7000 ms give 5500 ms. If nobody has answered, the result is midnight, which also avoids
// dividing by zero.
QTime AnswerStatisticsSummary::averageTime(int topic, const AnswerCardGadgetStatus& status)
{
    qint64 sum = 0;
    qint64 count = 0;
    for (const QVector<GadgetAnswer>& answers : status.answersByUser) {
        // Answer lists grow topic by topic, so a list no longer than the topic number means this
        // user has not got that far.
        if (answers.size() <= topic)
            continue;
        ++count;
        sum += answerSpan(topic, answers, status.cardStartTime);
    }
    if (count == 0 || sum == 0)
        return kMidnight;
    return kMidnight.addMSecs(static_cast<int>(sum / count));
}

QMap<QChar, int> AnswerStatisticsSummary::countLetters(int topic, const AnswerCardGadgetStatus& status)
{
    // Each offered letter starts at zero, so an option nobody chose still gets its place on the
    // chart's axis.
    QMap<QChar, int> counts;
    for (const QChar letter : status.cardOptions.value(topic))
        counts.insert(letter, 0);
    for (const QVector<GadgetAnswer>& answers : status.answersByUser) {
        if (answers.size() <= topic)
            continue;
        // An answer with several letters counts once for each: "AC" adds one to A and one to C, so
        // the counts may add up to more than the number of users.
        for (const QChar letter : answers[topic].answer)
            counts[letter] += 1;
    }
    return counts;
}

// Recomputes everything from the snapshot, with no totals carried over from the previous call, so
// the same status can be applied repeatedly.
void AnswerStatisticsSummary::updateStatus(int topic, const AnswerCardGadgetStatus& status)
{
    m_answered = 0;
    m_correct = 0;
    const QString right = status.cardResult.value(topic);
    for (const QVector<GadgetAnswer>& answers : status.answersByUser) {
        if (answers.size() <= topic)
            continue;
        ++m_answered;
        // An exact text comparison: with "AC" as the right answer, neither "A" nor "CA" counts as
        // correct.
        if (answers[topic].answer == right)
            ++m_correct;
    }
    // Counts every user in the map, including those who have not reached this topic.
    m_participants = status.answersByUser.size();
    m_averageTime = averageTime(topic, status);
    // Without this condition the one-second minimum would show 00:01 before anyone has answered.
    if (m_answered > 0)
        m_averageTime = normalizeDuration(m_averageTime);
    // Must be set before updateChart below, which colours the bars by it.
    m_rightAnswer = right;
    m_answeredLabel->setText(QStringLiteral("%1/%2").arg(m_answered).arg(m_participants));
    if (m_participants <= 0) {
        m_rateLabel->setText(QStringLiteral("0%"));
    } else {
        // The share is taken of all participants, not of those who answered, so the rate climbs as
        // answers come in. The cast drops the fraction: 2 correct out of 3 shows 66%.
        const float share = float(m_correct) / float(m_participants) * 100.0f;
        m_rateLabel->setText(QString::number(static_cast<int>(share)) + QLatin1Char('%'));
    }
    m_timeLabel->setText(m_averageTime.toString(QStringLiteral("mm:ss")));
    updateChart(countLetters(topic, status));
}

// Rebuilds the chart from scratch for the given counts. The bars follow the map's key order, so
// the letters come out sorted.
void AnswerStatisticsSummary::updateChart(const QMap<QChar, int>& counts)
{
    using namespace QtCharts;
    QChart* chart = m_chartView->chart();
    // One series and two axes at any time: the old ones go.
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        // removeAxis hands the axis back to the caller instead of deleting it, hence the delete.
        // The loop runs over the list axes() returned, so taking axes out of the chart does not
        // disturb it.
        chart->removeAxis(axis);
        delete axis;
    }
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundBrush(QColor(238, 241, 245));

    auto* series = new QStackedBarSeries;
    series->setBarWidth(0.15);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    // Colour belongs to a bar set, not to a single bar, so right and other letters need a set
    // each.
    auto* other = new QBarSet(QString());
    auto* rightSet = new QBarSet(QString());
    for (QBarSet* set : {other, rightSet}) {
        set->setBorderColor(Qt::transparent);
        set->setLabelColor(kLabelColour);
    }
    other->setColor(QColor(161, 201, 238));
    rightSet->setColor(QColor(33, 201, 149));
    QStringList categories;
    int largest = 0;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        // Each letter puts its count in one set and 0 in the other, which keeps the sets equally
        // long and each stacked bar in one colour. With A=3, B=1 and "A" right, rightSet holds 3,
        // 0 and other holds 0, 1.
        const bool isRight = m_rightAnswer.contains(it.key());
        *rightSet << (isRight ? it.value() : 0);
        *other << (isRight ? 0 : it.value());
        categories.append(QString(it.key()));
        largest = qMax(largest, it.value());
    }
    series->append(other);
    series->append(rightSet);
    chart->addSeries(series);
    // Builds the axes from the series already in the chart, so it has to follow addSeries. The
    // loops below then adjust what it made.
    chart->createDefaultAxes();
    chart->setMargins(QMargins(10, 0, 10, 0));
    for (QAbstractAxis* axis : chart->axes(Qt::Horizontal)) {
        if (auto* category = qobject_cast<QBarCategoryAxis*>(axis)) {
            // The letters replace the categories the default axis came with, in the same order in
            // which the values were appended to the sets.
            category->clear();
            category->setGridLineVisible(false);
            category->setLabelsColor(kLabelColour);
            category->append(categories);
        }
    }
    for (QAbstractAxis* axis : chart->axes(Qt::Vertical)) {
        if (auto* value = qobject_cast<QValueAxis*>(axis)) {
            value->setTickCount(2);
            // Half as much again above the tallest bar leaves room for the labels: a largest count
            // of 4 gives an axis up to 6.
            value->setRange(0, 1.5 * largest);
            value->setGridLineVisible(false);
            value->setVisible(false);
        }
    }
}

// ---------------------------------------------------------------------------

void AnswerStatisticsTableModel::updateStatus(int topic, const AnswerCardGadgetStatus& status)
{
    OrvixSdk::IZoneFrame* frame = ZoneFrameWrapper::getInstance()->getZoneFrame();
    QVector<Row> collected;
    for (auto it = status.answersByUser.constBegin(); it != status.answersByUser.constEnd(); ++it) {
        // A user skipped for having too few answers is not marked as seen, so the next snapshot
        // tries again.
        if (m_seen.contains(it.key().uid) || it.value().size() <= topic)
            continue;
        Row row;
        row.uid = it.key().uid;
        OrvixSdk::UserInfo info;
        // The room's own record is preferred because it also has the group. If there is no frame
        // or the user is not found, the name comes from the status and the group stays empty.
        if (frame && frame->GetUserInfo(row.uid, &info) == 0) {
            row.name = QString::fromStdString(info.nick_name);
            row.groupName = QString::fromStdString(info.group_name);
        } else {
            row.name = it.key().name;
        }
        row.time = AnswerStatisticsSummary::normalizeDuration(
            kMidnight.addMSecs(static_cast<int>(answerSpan(topic, it.value(), status.cardStartTime))));
        row.answer = it.value()[topic].answer;
        collected.append(row);
    }
    beginResetModel();
    for (const Row& row : qAsConst(collected)) {
        // Checked again because collected could hold the same uid twice; the first row wins.
        if (m_seen.contains(row.uid))
            continue;
        m_seen.insert(row.uid);
        m_rows.append(row);
    }
    endResetModel();
}

int AnswerStatisticsTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

// The four columns are fixed in several places that must change together: here, in data(), in the
// header texts and in the widths set by the view.
int AnswerStatisticsTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant AnswerStatisticsTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() > 3)
        return QVariant();
    const Row& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0:
            return row.groupName;
        case 1:
            return row.name;
        case 2:
            return row.time.toString(QStringLiteral("mm:ss"));
        default:
            return row.answer;
        }
    case Qt::FontRole: {
        QFont font = QApplication::font();
        font.setPointSize(14);
        return font;
    }
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::ForegroundRole:
        return QColor(46, 61, 75);
    case SortRole:
        return row.time.toString(QStringLiteral("mm:ss"));
    default:
        return QVariant();
    }
}

// The range check on section has to stand before the lookup, as kHeaders has just four entries.
QVariant AnswerStatisticsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole || section < 0 || section > 3)
        return QVariant();
    static const char* const kHeaders[] = {"IDS_GROUPNAME", "IDS_NAME", "IDS_TIME", "IDS_ANSWER"};
    return uiText(kHeaders[section]);
}

AnswerStatisticsTableView::AnswerStatisticsTableView(int topic, const AnswerCardGadgetStatus& status, QWidget* parent)
    : QTableView(parent)
{
    setObjectName(QStringLiteral("AnswerStatisticsTableView"));
    setFixedSize(466, 315);
    m_model = new AnswerStatisticsTableModel(this);
    m_proxy = new QSortFilterProxyModel(this);
    m_proxy->setSortRole(AnswerStatisticsTableModel::SortRole);
    m_proxy->setSourceModel(m_model);
    // The model must be set before the per-column settings below, since the header has no sections
    // to configure without one.
    setModel(m_proxy);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(45);
    horizontalHeader()->setFixedHeight(27);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    for (int column = 0; column < 3; ++column)
        horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
    setColumnWidth(0, 116);
    setColumnWidth(1, 116);
    setColumnWidth(2, 130);
    // The answer column takes the width the three fixed columns leave, and gains the 116 of the
    // group column when that is hidden.
    horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setShowGrid(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    updateStatus(topic, status);
    updateGroupColumn();
    connect(ZoneFrameWrapper::getInstance(), &ZoneFrameWrapper::signal_on_local_user_add, this,
            [this] { updateGroupColumn(); });
}

// Shows the group column only if a user configuration exists and its group flag is not 0. Runs at
// construction and again on each signal_on_local_user_add, so a flag that is set later still takes
// effect.
void AnswerStatisticsTableView::updateGroupColumn()
{
    const UserConfig* user = UserConfig::GetInstance();
    setColumnHidden(0, !user || user->GetGroupFlag() == 0);
}

void AnswerStatisticsTableView::updateStatus(int topic, const AnswerCardGadgetStatus& status)
{
    m_model->updateStatus(topic, status);
}

// ---------------------------------------------------------------------------

AnswerStatisticsContentWidget::AnswerStatisticsContentWidget(int topic, const AnswerCardGadgetStatus& status,
                                                             QWidget* parent)
    : AnswerAnimationStacked(parent), m_topic(topic)
{
    m_summary = new AnswerStatisticsSummary(topic, status, this);
    auto* details = new QWidget(this);
    auto* box = new QVBoxLayout(details);
    box->setContentsMargins(26, 0, 0, 0);
    box->setSpacing(0);
    m_backBtn = new QPushButton(details);
    m_backBtn->setObjectName(QStringLiteral("AnswerStatisticsContentWidget_btn"));
    m_backBtn->setFixedSize(20, 20);
    m_backBtn->setCursor(Qt::PointingHandCursor);
    m_table = new AnswerStatisticsTableView(topic, status, details);
    box->addWidget(m_backBtn, 0, Qt::AlignLeft);
    box->addSpacing(15);
    box->addWidget(m_table, 0, Qt::AlignLeft);
    // The order matters: the summary is page 0 and the details are page 1. The detail button
    // slides one page on, the back button slides to 0, and changeCurrentWidget carries the page
    // number from topic to topic.
    addWidget(m_summary);
    addWidget(details);
    connect(m_summary, &AnswerStatisticsSummary::changePage, this, [this] { slideTo(currentIndex() + 1); });
    connect(m_backBtn, &QPushButton::clicked, this, [this] { slideTo(0); });
}

// Updates both pages, including the one out of view, so sliding between them needs no refresh.
void AnswerStatisticsContentWidget::updateStatus(const AnswerCardGadgetStatus& status)
{
    m_summary->updateStatus(m_topic, status);
    m_table->updateStatus(m_topic, status);
}

// ---------------------------------------------------------------------------

AnswerStatisticsWidget::AnswerStatisticsWidget(const AnswerCardGadgetStatus& status, QWidget* parent)
    : AnswerCardBaseWidget(parent)
{
    setObjectName(QStringLiteral("AnswerStatisticsWidget"));
    QVBoxLayout* layout = setUpAnswerCardWindow(this, 516, 550, true);
    setTitleButtonsVisible(false);
    m_strip = new AnswerNavWidget(contentFrame());
    m_strip->setFixedHeight(42);
    m_strip->setDeletable(false);
    m_pages = new AnswerAnimationStacked(contentFrame());
    m_endBtn = new QPushButton(uiText("IDS_END_ANSWER"), contentFrame());
    m_restartBtn = new QPushButton(uiText("IDS_RESTART_ANSWER"), contentFrame());
    for (QPushButton* button : {m_endBtn, m_restartBtn}) {
        button->setObjectName(QStringLiteral("CommonBtn1"));
        button->setFixedSize(98, 36);
        button->setCursor(Qt::PointingHandCursor);
    }
    m_restartBtn->hide();
    m_timingLabel = new QLabel(contentFrame());
    m_timingLabel->setObjectName(QStringLiteral("AnswerStatisticsSummary_timing"));
    // The label is in no layout but sits at a fixed spot in the card, and stays hidden until the
    // first tick of updateTiming.
    m_timingLabel->move(308, 480);
    m_timingLabel->hide();
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);

    layout->addWidget(m_strip);
    layout->addWidget(m_pages);
    layout->addStretch();
    m_buttonRow = new QHBoxLayout;
    m_buttonRow->setContentsMargins(0, 0, 0, 0);
    m_buttonRow->addStretch();
    m_buttonRow->addWidget(m_endBtn);
    m_buttonRow->addStretch();
    layout->addLayout(m_buttonRow);
    layout->addSpacing(30);

    connect(m_endBtn, &QPushButton::clicked, this, &AnswerStatisticsWidget::onEndAnswerClicked);
    connect(m_restartBtn, &QPushButton::clicked, this, &AnswerStatisticsWidget::onRestartClicked);
    connect(m_strip, &AnswerNavWidget::navTo, this, &AnswerStatisticsWidget::changeCurrentWidget);
    connect(m_timer, &QTimer::timeout, this, &AnswerStatisticsWidget::updateTiming);

    // Page i and strip button i are created together and stand for topic i, which is why navTo's
    // index can be used directly as a page index.
    for (int i = 0; i < status.cardOptions.size(); ++i) {
        m_pages->addWidget(new AnswerStatisticsContentWidget(i, status, m_pages));
        m_strip->addNavBtn(i);
    }
    m_pages->setCurrentIndex(0);
    m_strip->setCheckedNavBtn(0);
    storeStatus(status);
    // A window opened on a card with flag 2 goes straight to the ended state. This is checked only
    // here; updateStatus does not switch the buttons.
    if (status.cardFlag == 2)
        onEnded();
}

// Null if there is no such page, for example when the card has no topics; callers check for that.
AnswerStatisticsContentWidget* AnswerStatisticsWidget::content(int topic) const
{
    return qobject_cast<AnswerStatisticsContentWidget*>(m_pages->widget(topic));
}

void AnswerStatisticsWidget::storeStatus(const AnswerCardGadgetStatus& status)
{
    m_status = status;
    // Each snapshot sets the clock to the server's time again, which corrects any drift of the
    // local timer.
    m_clock = status.serverTimeNow;
    if (status.cardFlag == 1)
        m_timer->start();
}

// Counts on from the server's time rather than reading the local clock, so a wrongly set computer
// does not matter. With a server time of 65000 and a start of 5000, the first tick shows 00:01:01.
void AnswerStatisticsWidget::updateTiming()
{
    m_clock += 1000;
    const QTime shown = kMidnight.addMSecs(static_cast<int>(m_clock - m_status.cardStartTime));
    m_timingLabel->setText(shown.toString(QStringLiteral("hh:mm:ss")));
    m_timingLabel->show();
    // Keeps the free-standing label above the widgets it may overlap.
    m_timingLabel->raise();
}

// Refreshes only the topic on view. The others are brought up to date from m_status in
// changeCurrentWidget.
void AnswerStatisticsWidget::updateStatus(const AnswerCardGadgetStatus& status)
{
    storeStatus(status);
    if (AnswerStatisticsContentWidget* current = content(m_pages->currentIndex()))
        current->updateStatus(m_status);
}

void AnswerStatisticsWidget::changeCurrentWidget(int index)
{
    // Read before the slide, so that a teacher looking at the details of one topic lands on the
    // details of the next.
    AnswerStatisticsContentWidget* old = content(m_pages->currentIndex());
    const int page = old ? old->currentIndex() : 0;
    m_pages->slideTo(index);
    // Reads the index after the slide has been requested, so it relies on slideTo having changed
    // currentIndex() by the time it returns.
    if (AnswerStatisticsContentWidget* current = content(m_pages->currentIndex())) {
        current->updateStatus(m_status);
        current->setCurrentIndex(page);
    }
}

// The button is disabled so that one press sends one request; onEndFailed enables it again. A
// snapshot with flag 1 arriving in the meantime starts the timer again through storeStatus.
void AnswerStatisticsWidget::onEndAnswerClicked()
{
    emit endAnswer();
    m_endBtn->setEnabled(false);
    m_timer->stop();
}

void AnswerStatisticsWidget::onRestartClicked()
{
    emit restart();
    m_restartBtn->setEnabled(false);
}

// Makes another attempt possible. The timer stays stopped until the next snapshot with flag 1.
void AnswerStatisticsWidget::onEndFailed()
{
    ToastWidget::showToast(this, uiText("IDS_NET_ERROR"), kToastMs);
    m_endBtn->setEnabled(true);
}

// Switches from answering to ended: the window can be closed from the title bar and the restart
// button takes the end button's place.
void AnswerStatisticsWidget::onEnded()
{
    setTitleButtonsVisible(true);
    m_buttonRow->replaceWidget(m_endBtn, m_restartBtn);
    m_restartBtn->show();
    // Once replaced, the end button is out of the layout but still a child of the card, so it has
    // to be hidden explicitly.
    m_endBtn->hide();
    m_timer->stop();
}

// Works in one direction: false hides the controls, true brings nothing back. Because onEnded
// shows the title buttons and the restart button, a call with false has to come after it to last.
void AnswerStatisticsWidget::setOperable(bool operable)
{
    if (operable)
        return;
    setTitleButtonsVisible(false);
    m_endBtn->hide();
    m_restartBtn->hide();
}

void AnswerStatisticsWidget::stopTiming()
{
    m_timer->stop();
}

} // namespace VX
