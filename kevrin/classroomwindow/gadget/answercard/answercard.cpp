/*
 * Runs a classroom quiz card for the teacher, assistant and student roles. Two inputs drive it,
 * statuses from the web service and commands from the room; both are checked in AnswerCard before
 * a role's handler sees them. The teacher's prepare, end and destroy requests go to the service
 * first, and the room is told only after it accepts; a student's answer takes the same path.
 * Windows are held in QPointers, whose null state tells the handlers which stage the card is in.
 * init() must come before a window is shown, as it sets the parent and course.
 */
#include "kevrin/classroomwindow/gadget/answercard/answercard.h"

#include "base/logfront.h"
#include "base/uitext.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/gadget/answercard/answercardwindows.h"
#include "kevrin/classroomwindow/gadget/answercard/answerhttpproxy.h"
#include "kevrin/classroomwindow/gadget/answercard/answerstatisticswidget.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QPushButton>

namespace VX {

namespace {

constexpr int kToastMs = 3000;

// These numbers travel as the type of a room command, so sender and receiver must agree on them.
enum CardState { StatePrepared = 0, StateCommitted = 1, StateEnded = 2, StateClosed = 3 };

QStringList toList(const QVector<QString>& texts)
{
    return QStringList(texts.begin(), texts.end());
}

// One entry per answer in the given order, so the list's size tells how many topics have been
// answered.
QStringList answerTexts(const QVector<GadgetAnswer>& answers)
{
    QStringList out;
    for (const GadgetAnswer& answer : answers)
        out.append(answer.answer);
    return out;
}

void registerTypes()
{
    // The static initialiser runs once per process, however many cards are created. Registered
    // types can be passed through queued signal connections.
    static const bool registered = [] {
        qRegisterMetaType<AnswerCard::PrepareData>();
        qRegisterMetaType<AnswerCardGadgetStatus>();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace

// ---------------------------------------------------------------------------

void AnswerSyncHelper::setPrepareData(const QVector<QString>& options, const QVector<QString>& results)
{
    // Only kept here; sendPrepared() sends it once the service has accepted the card.
    m_options = options;
    m_results = results;
}

// The lists a state doesn't use are sent empty, because commandUsable() on the receiving side
// refuses a command with surplus content.
void AnswerSyncHelper::send(qint32 state, const QVector<QString>& options, const QVector<QString>& results)
{
    AnswerCardSyncCmd cmd;
    cmd.to_uid = 0;
    cmd.ver = 1;
    cmd.type = state;
    cmd.options = options;
    cmd.results = results;
    ZoneFrameWrapper::getInstance()->SendCtrlMsg(0, 0, &cmd);
}

void AnswerSyncHelper::sendPrepared()
{
    send(StatePrepared, m_options, m_results);
}

void AnswerSyncHelper::sendCommitted()
{
    send(StateCommitted, {}, {});
}

void AnswerSyncHelper::sendEnded(const QVector<QString>& results)
{
    // Only the right answers go out; the options were already sent with the prepared command.
    send(StateEnded, {}, results);
}

void AnswerSyncHelper::sendClosed()
{
    send(StateClosed, {}, {});
}

// ---------------------------------------------------------------------------

AnswerCard::AnswerCard(QObject* parent)
    : QObject(parent), m_proxy(new AnswerHttpProxy(QString(), this)), m_sync(new AnswerSyncHelper(this))
{
    registerTypes();
    connect(m_proxy, &AnswerHttpProxy::answercardStatusUpdated, this, &AnswerCard::onStatusArrived);
}

AnswerCard::~AnswerCard() = default;

QWidget* AnswerCard::parentWidget() const
{
    return m_parent;
}

AnswerSettingWidget* AnswerCardTeacher::settingWidget() const
{
    return m_settingWidget;
}

AnswerStatisticsWidget* AnswerCardTeacher::statisticsWidget() const
{
    return m_statisticsWidget;
}

AnswerChoiceWidget* AnswerCardStudent::choiceWidget() const
{
    return m_choiceWidget;
}

AnswerResultWidget* AnswerCardStudent::resultWidget() const
{
    return m_resultWidget;
}

// The course id and parent are set before the status is handled, because the status may open a
// window on that parent at once.
void AnswerCard::init(const AnswerCardGadgetStatus& status, QWidget* parent)
{
    OrvixSdk::IZoneFrame* frame = ZoneFrameWrapper::getInstance()->getZoneFrame();
    m_proxy->setCourseId(frame ? QString::fromStdString(frame->GetCourseId()) : QString());
    m_parent = parent;
    onStatusArrived(status);
}

// Checks content against state. Prepared needs a valid quiz of options and results, ended needs
// valid results and no options, and committed and closed must carry nothing: a closed command with
// one result is refused. Unknown types are refused too.
bool AnswerCard::commandUsable(const AnswerCardSyncCmd& cmd)
{
    switch (cmd.type) {
    case StatePrepared:
        return answerCardQuizValid(&cmd.options, cmd.results);
    case StateEnded:
        return cmd.options.isEmpty() && answerCardQuizValid(nullptr, cmd.results);
    case StateCommitted:
    case StateClosed:
        return cmd.options.isEmpty() && cmd.results.isEmpty();
    default:
        return false;
    }
}

void AnswerCard::handleSyncCommand(const AnswerCardSyncCmd& cmd)
{
    if (!commandUsable(cmd)) {
        VXLOG_WARNING("answer card command refused", cmd.type, cmd.options.size(), cmd.results.size());
        return;
    }
    onSyncCommand(cmd);
}

// Both the initial status from init() and later ones from the service pass through here, so the
// role handlers can rely on a usable status.
void AnswerCard::onStatusArrived(const AnswerCardGadgetStatus& status)
{
    if (!answerCardStatusUsable(status)) {
        VXLOG_WARNING("answer card status refused", status.cardFlag, status.cardOptions.size(),
                      status.cardResult.size());
        return;
    }
    onAnswerCardStatusUpdated(status);
}

// ---------------------------------------------------------------------------

AnswerCardTeacher::AnswerCardTeacher(QObject* parent) : AnswerCard(parent)
{
    connect(m_proxy, &AnswerHttpProxy::prepareCardResp, this, &AnswerCardTeacher::onPrepareCardResp);
    connect(m_proxy, &AnswerHttpProxy::prepareCardNetError, this, &AnswerCardTeacher::onPrepareFailed);
    connect(m_proxy, &AnswerHttpProxy::endAnswerResp, this, &AnswerCardTeacher::onEndAnswerResp);
    connect(m_proxy, &AnswerHttpProxy::endAnswerNetError, this, [this] {
        if (m_statisticsWidget)
            m_statisticsWidget->onEndFailed();
    });
    connect(m_proxy, &AnswerHttpProxy::destroyGadgetSucceed, this, &AnswerCardTeacher::onDestroySucceed);
    connect(m_proxy, &AnswerHttpProxy::destroyGadgetFailed, this, &AnswerCardTeacher::onDestroyFailed);
}

void AnswerCardTeacher::open()
{
    // A card already being set up or running is left alone.
    if (!m_settingWidget && !m_statisticsWidget)
        showSettingWidget();
}

void AnswerCardTeacher::showSettingWidget()
{
    if (m_settingWidget)
        return;
    m_settingWidget = new AnswerSettingWidget(m_parent);
    connect(m_settingWidget, &AnswerSettingWidget::prepareAnswer, this, &AnswerCardTeacher::onPrepareAnswer);
    m_settingWidget->show();
}

void AnswerCardTeacher::onPrepareAnswer(const AnswerCard::PrepareData& data)
{
    PrepareCardRequest request;
    request.options = data.options;
    request.results = data.results;
    // Stored before the request goes out, since onPrepareCardResp() takes the quiz from here once
    // the service agrees.
    m_sync->setPrepareData(data.options, data.results);
    m_proxy->prepareCard(request);
}

void AnswerCardTeacher::onPrepareCardResp(int code)
{
    // Without a setting window there is no quiz waiting for this reply.
    if (!m_settingWidget)
        return;
    if (code != 0) {
        m_settingWidget->onPrepareFailed();
        return;
    }
    // The accepted quiz becomes the current one. Its results are needed later, when
    // onEndAnswerResp() sends them to the room.
    m_options = m_sync->prepareData().first;
    m_results = m_sync->prepareData().second;
    m_sync->sendPrepared();
    m_settingWidget->close();
    m_settingWidget = nullptr;
    m_proxy->requestStatus(true);
}

void AnswerCardTeacher::onPrepareFailed()
{
    if (m_settingWidget)
        m_settingWidget->onPrepareFailed();
}

// A nonzero flag opens the statistics window or refreshes the open one; zero opens nothing. The
// right answers are taken from the status only when none are held, as for a teacher who joins a
// running card, so a quiz prepared here is not overwritten.
void AnswerCardTeacher::onAnswerCardStatusUpdated(const AnswerCardGadgetStatus& status)
{
    if (status.cardFlag != 0) {
        if (m_statisticsWidget)
            m_statisticsWidget->updateStatus(status);
        else
            showStatistics(status);
    }
    if (m_results.isEmpty())
        m_results = status.cardResult;
}

void AnswerCardTeacher::showStatistics(const AnswerCardGadgetStatus& status)
{
    if (m_statisticsWidget)
        return;
    m_statisticsWidget = new AnswerStatisticsWidget(status, m_parent);
    // Ending and closing go straight to the proxy. Restart takes a detour through onRestart(),
    // which must remember to open a new setting window afterwards.
    connect(m_statisticsWidget, &AnswerStatisticsWidget::endAnswer, m_proxy, &AnswerHttpProxy::endAnswer);
    connect(m_statisticsWidget, &AnswerStatisticsWidget::closed, m_proxy, &AnswerHttpProxy::destroyCard);
    connect(m_statisticsWidget, &AnswerStatisticsWidget::restart, this, &AnswerCardTeacher::onRestart);
    m_statisticsWidget->show();
}

void AnswerCardTeacher::onSyncCommand(const AnswerCardSyncCmd& cmd)
{
    // A student has answered, so the figures are fetched anew; the command itself carries no
    // answer.
    if (cmd.type == StateCommitted)
        m_proxy->requestStatus(false);
}

void AnswerCardTeacher::onEndAnswerResp(int code)
{
    // On refusal the window is told and nothing is sent to the room, so the students' cards stay
    // open.
    if (code != 0) {
        if (m_statisticsWidget)
            m_statisticsWidget->onEndFailed();
        return;
    }
    if (m_statisticsWidget)
        m_statisticsWidget->onEnded();
    m_sync->sendEnded(m_results);
    m_proxy->stopPolling();
}

// The old card has to be destroyed before a new one is set up. The flag carries the wish over to
// onDestroySucceed(), which opens the setting window.
void AnswerCardTeacher::onRestart()
{
    m_proxy->destroyCard();
    m_restartPending = true;
}

void AnswerCardTeacher::onDestroySucceed()
{
    // The statistics window goes first, so a restart begins with no window of the old card.
    if (m_statisticsWidget) {
        m_statisticsWidget->close();
        m_statisticsWidget = nullptr;
    }
    m_sync->sendClosed();
    // The next card learns its right answers afresh.
    m_options.clear();
    m_results.clear();
    if (m_restartPending) {
        showSettingWidget();
        m_restartPending = false;
    }
}

void AnswerCardTeacher::onDestroyFailed()
{
    // Dropped so that a later plain close does not open the setting window.
    m_restartPending = false;
    if (!m_statisticsWidget)
        return;
    ToastWidget::showToast(m_statisticsWidget, uiText("IDS_NET_ERROR"), kToastMs);
    m_statisticsWidget->restartButton()->setEnabled(true);
}

void AnswerCardTeacher::closeWindows()
{
    if (m_settingWidget)
        m_settingWidget->close();
    if (m_statisticsWidget)
        m_statisticsWidget->close();
    // Cleared by hand because a QPointer becomes null only when its widget is deleted, and close()
    // may merely hide it.
    m_settingWidget = nullptr;
    m_statisticsWidget = nullptr;
}

// ---------------------------------------------------------------------------

AnswerCardAdmin::AnswerCardAdmin(QObject* parent)
    : AnswerCardTeacher(parent), m_fetcher(new GadgetHttpHelper(QString(), this))
{
    // The assistant's own status source feeds the same checked entry point as the proxy.
    connect(m_fetcher, &GadgetHttpHelper::answercardStatusUpdated, this, &AnswerCard::onStatusArrived);
}

// Empty, so the assistant never gets the setting window this way.
void AnswerCardAdmin::open() {}

void AnswerCardAdmin::init(const AnswerCardGadgetStatus& status, QWidget* parent)
{
    // The base call comes first: it gives the proxy the course id that the next line copies.
    AnswerCardTeacher::init(status, parent);
    m_fetcher->setCourseId(m_proxy->courseId());
}

// The assistant follows the teacher's card through room commands: prepared fetches the status,
// which opens the statistics, ended stops the clock and closed shuts the windows. The base call at
// the end adds the refresh on each committed answer.
void AnswerCardAdmin::onSyncCommand(const AnswerCardSyncCmd& cmd)
{
    switch (cmd.type) {
    case StatePrepared:
        m_fetcher->fetchAllGadgetStatus();
        break;
    case StateEnded:
        if (m_statisticsWidget)
            m_statisticsWidget->stopTiming();
        break;
    case StateClosed:
        closeWindows();
        break;
    default:
        break;
    }
    AnswerCardTeacher::onSyncCommand(cmd);
}

void AnswerCardAdmin::showStatistics(const AnswerCardGadgetStatus& status)
{
    AnswerCardTeacher::showStatistics(status);
    // The window is the teacher's, with its controls switched off.
    if (m_statisticsWidget)
        m_statisticsWidget->setOperable(false);
}

// ---------------------------------------------------------------------------

AnswerCardStudent::AnswerCardStudent(QObject* parent) : AnswerCard(parent)
{
    connect(m_proxy, &AnswerHttpProxy::commitAnswerResp, this, &AnswerCardStudent::onCommitAnswerResp);
    connect(m_proxy, &AnswerHttpProxy::commitAnswerNetError, this, &AnswerCardStudent::onCommitAnswerFailed);
}

// Restores the right window from a status. With flag 1 and two topics, one stored answer (1 < 2)
// opens the choice window with that answer restored, while two answers open the waiting result.
// Flag 2 shows the right answers. Windows already open are not replaced.
void AnswerCardStudent::onAnswerCardStatusUpdated(const AnswerCardGadgetStatus& status)
{
    m_active = status.cardFlag != 0;
    const QStringList mine = answerTexts(status.userAnswers);
    if (status.cardFlag == 1) {
        if (mine.size() < status.cardResult.size()) {
            if (!m_choiceWidget) {
                showChoiceWidget(status.cardOptions, status.cardResult);
                if (!mine.isEmpty())
                    m_choiceWidget->restoreAnswers(mine);
            }
        } else if (!m_resultWidget) {
            showWaitingResult(mine, status.cardResult.size());
        }
    } else if (status.cardFlag == 2) {
        if (!m_resultWidget)
            showResultWidget(mine, toList(status.cardResult));
    }
    m_results = status.cardResult;
}

void AnswerCardStudent::onSyncCommand(const AnswerCardSyncCmd& cmd)
{
    // Before a card is known, only a prepared command can start one; a late end or close is
    // ignored.
    if (!m_active && cmd.type != StatePrepared)
        return;
    switch (cmd.type) {
    case StatePrepared:
        m_active = true;
        showChoiceWidget(cmd.options, cmd.results);
        m_results = cmd.results;
        break;
    case StateEnded:
        if (m_choiceWidget) {
            // The answers must be read from the choice window before it is closed. A student who
            // hadn't finished still sees what was answered so far.
            showResultWidget(m_choiceWidget->answers(), toList(cmd.results));
            m_choiceWidget->close();
            m_choiceWidget = nullptr;
        } else if (m_resultWidget) {
            // The student had answered everything and was waiting, so the open window is filled in
            // instead of being replaced.
            m_resultWidget->showResults(toList(cmd.results));
        }
        break;
    case StateClosed:
        closeWindows();
        break;
    default:
        break;
    }
}

void AnswerCardStudent::showChoiceWidget(const QVector<QString>& options, const QVector<QString>& results)
{
    // A status and a prepared command can both announce the same card; the first window stays,
    // along with the answers already entered.
    if (m_choiceWidget)
        return;
    m_choiceWidget = new AnswerChoiceWidget(AnswerCard::PrepareData{options, results}, m_parent);
    connect(m_choiceWidget, &AnswerChoiceWidget::answerCommit, this, &AnswerCardStudent::onAnswerCommitted);
    m_choiceWidget->show();
}

void AnswerCardStudent::onAnswerCommitted(const QString& answer)
{
    CommitAnswerRequest request;
    request.answer = answer;
    m_proxy->commitAnswer(request);
}

void AnswerCardStudent::onCommitAnswerResp(int code)
{
    // Only the answer the window waits for counts.
    if (!m_choiceWidget || !m_choiceWidget->isCommitPending())
        return;
    if (code != 0) {
        onCommitAnswerFailed();
        return;
    }
    // Only an answer the service took moves the window on and is announced.
    m_choiceWidget->commitAccepted();
    // After the last topic the waiting window replaces this one, and its answers are copied before
    // the close. With topics left, the choice window stays open.
    if (m_choiceWidget->allCommitted()) {
        showWaitingResult(m_choiceWidget->answers(), m_results.size());
        m_choiceWidget->close();
        m_choiceWidget = nullptr;
    }
    // Sent for each accepted answer, not just the last; it makes the teacher's side request a
    // fresh status.
    m_sync->sendCommitted();
}

void AnswerCardStudent::onCommitAnswerFailed()
{
    if (m_choiceWidget)
        m_choiceWidget->commitFailed();
}

void AnswerCardStudent::showResultWidget(const QStringList& mine, const QStringList& results)
{
    // An open result window is kept as it is, so new results must reach it through showResults().
    if (m_resultWidget)
        return;
    m_resultWidget = new AnswerResultWidget(mine, results, m_parent);
    m_resultWidget->show();
}

// Opens the result window with one empty right answer per topic, so a count of 3 gives three
// blanks, and a message to wait. The ended command later supplies the real ones.
void AnswerCardStudent::showWaitingResult(const QStringList& mine, int count)
{
    QStringList empty;
    for (int i = 0; i < count; ++i)
        empty.append(QString());
    showResultWidget(mine, empty);
    if (m_resultWidget)
        m_resultWidget->setMessage(uiText("IDS_WAIT_FOR_RESULTS"));
}

void AnswerCardStudent::closeWindows()
{
    if (m_choiceWidget)
        m_choiceWidget->close();
    if (m_resultWidget)
        m_resultWidget->close();
    // Nulling both lets the next prepared command open a new choice window even if the closed
    // widgets still exist.
    m_choiceWidget = nullptr;
    m_resultWidget = nullptr;
}

} // namespace VX
