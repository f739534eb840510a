/*
 * Shows a student the score cards just received and lets the totals grow as the cards are turned.
 * The notice's current score already contains these cards, so the dialog starts from the score
 * before them and adds each card when it is flipped. After the last flip the close button appears,
 * and either the gift view takes the place of the cards or allCardFlipped is sent. The gift
 * picture comes from a local file if there is one, else from a download with a placeholder in the
 * meantime.
 */
#include "kevrin/classroomwindow/score/student/cardlist/scorecardlistwidget.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/animatedprogressbar.h"
#include "base/widgets/commontitlebar.h"
#include "base/widgets/roundimglabel.h"
#include "kevrin/classroomwindow/score/scorepicture.h"
#include "kevrin/classroomwindow/score/scoresound.h"
#include "kevrin/classroomwindow/score/student/cardlist/scorecardlistqmlview.h"
#include "kevrin/http/downloadhelper.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace VX {

namespace {

QString ids(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

QLabel* label(QWidget* parent, const char* name, const QString& text, const QPoint& at)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->adjustSize();
    l->move(at);
    return l;
}

// Summed in 64 bits, as a few large 32-bit scores could overflow a 32-bit total.
qint64 sumOf(const QVector<quint32>& scores)
{
    qint64 sum = 0;
    for (quint32 score : scores)
        sum += score;
    return sum;
}

int clampToInt(qint64 value)
{
    return int(qBound<qint64>(INT_MIN, value, INT_MAX));
}

} // namespace

ScoreCardListWidget::ScoreCardListWidget(const GetScoreCardNotifyResp& info, QWidget* parent)
    : ShadowDlg(parent)
    , m_cardRow(new ScoreCardListQmlView(info, this))
    , m_info(info)
    , m_download(new DownloadHelper(this))
{
    addTitleButtons(CloseButton);
    // The title buttons stay hidden until the last card has been turned.
    setTitleButtonsVisible(false);
    setFixedSize(620, 420);
    // Closing deletes the dialog, so it must live on the heap, and an owner shouldn't keep a plain
    // pointer to it beyond that.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* title = new CommonTitleBar(contentFrame());
    title->setTitle(ids("IDS_SCORE_REWARD"));
    m_cardRow->setFixedSize(571, 220);

    // Takes the new cards back out of the totals. With a current score of 80, a target of 100 and
    // cards of 10 and 20, the dialog opens at 50 with 50 to go and ends at 80 with 20 to go.
    const qint64 sum = sumOf(m_info.score_list);
    m_summary = new QFrame(contentFrame());
    m_summary->setObjectName(QStringLiteral("ScoreCardListWidget_summary"));
    m_summary->setFixedSize(571, 110);
    label(m_summary, "ScoreCardListWidget_msg", ids("IDS_CURRENT_SCORE"), QPoint(16, 21));
    m_currentScore = label(m_summary, "ScoreCardListWidget_number", QString::number(qint64(m_info.curr_score) - sum),
                           QPoint(86, 20));
    label(m_summary, "ScoreCardListWidget_msg", ids("IDS_NEED_SCORE").arg(m_info.max_score), QPoint(355, 21));
    m_progress = new AnimatedProgressBar(m_summary);
    m_progress->setObjectName(QStringLiteral("ScoreProgressBar"));
    m_progress->setFixedSize(430, 10);
    m_progress->move(16, 50);
    // A target of zero or less would leave the bar without a range.
    m_progress->setRange(0, qMax(1, m_info.max_score));
    // Only the bar is held within its range; the labels show the true numbers, even below zero or
    // beyond the target.
    m_progress->setValueAnimated(
        clampToInt(qBound<qint64>(0, qint64(m_info.curr_score) - sum, m_progress->maximum())));
    label(m_summary, "ScoreCardListWidget_msg", ids("IDS_DIFF"), QPoint(16, 67));
    m_remainingScore = label(m_summary, "ScoreCardListWidget_number",
                             QString::number(sum + qint64(m_info.max_score) - qint64(m_info.curr_score)), QPoint(50, 66));
    label(m_summary, "ScoreCardListWidget_msg", ids("IDS_SCORE"), QPoint(92, 67));
    m_giftPicture = new RoundImgLabel(m_summary);
    m_giftPicture->setFixedSize(82, 82);
    m_giftPicture->setRadius(6, 6);
    m_giftPicture->move(473, 15);

    const QString local = ScorePicture::localPath(m_info.item_url);
    if (!local.isEmpty() && QFileInfo(local).isFile()) {
        m_giftPicture->setImage(local);
    } else {
        m_giftPicture->setImage(ScorePicture::placeholder());
        // With no local path there is nowhere to save the picture, so the placeholder stays.
        if (!local.isEmpty()) {
            connect(m_download, &DownloadHelper::signal_downloadFileSucceed, this,
                    [this](const QString& path) {
                        // A download can succeed and still deliver something other than an image;
                        // the placeholder is then kept.
                        if (ScorePicture::isPicture(path))
                            m_giftPicture->setImage(path);
                    });
            // The target folder may not exist yet, and it is created before the download has to
            // write there.
            QDir().mkpath(QFileInfo(local).absolutePath());
            m_download->DownloadFile(m_info.item_url, local);
        }
    }

    auto* layout = new QVBoxLayout(contentFrame());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(title);
    layout->addSpacing(8);
    layout->addWidget(m_cardRow, 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    layout->addWidget(m_summary, 0, Qt::AlignHCenter);
    layout->addStretch();

    connect(m_cardRow, &ScoreCardListQmlView::cardFlipped, this, &ScoreCardListWidget::onCardFlipped);
    connect(m_cardRow, &ScoreCardListQmlView::playMusic, this, &ScoreCardListWidget::onPlayMusic);
}

void ScoreCardListWidget::onCardFlipped(int score)
{
    ++m_flippedCount;
    // The labels themselves hold the running totals, so their text must remain a bare number; a
    // unit or separator would make toLongLong return 0. In the example above, a card of 10 turns
    // 50 and 50 into 60 and 40.
    const qint64 current = m_currentScore->text().toLongLong() + score;
    // The bar follows the shown score, kept within its range.
    m_progress->setValueAnimated(clampToInt(qBound<qint64>(m_progress->minimum(), current, m_progress->maximum())));
    m_currentScore->setText(QString::number(current));
    m_currentScore->adjustSize();
    m_remainingScore->setText(QString::number(m_remainingScore->text().toLongLong() - score));
    m_remainingScore->adjustSize();
    VXLOG_INFO(QStringLiteral("finalCurScore=%1,finalDiffScore=%2,m_flippedCount=%3,m_info.score_list.size()=%4")
                   .arg(m_currentScore->text(), m_remainingScore->text())
                   .arg(m_flippedCount)
                   .arg(m_info.score_list.size()));
    if (m_flippedCount < m_info.score_list.size())
        return;
    setTitleButtonsVisible(true);
    // The notice's own totals decide here, not the numbers worked out in the labels.
    if (m_info.curr_score == m_info.max_score)
        showTargetReachedView();
    else
        emit allCardFlipped();
}

void ScoreCardListWidget::showTargetReachedView()
{
    // A flip reported after the last card would lead here again; the view is built and announced
    // only once.
    if (m_targetView)
        return;
    m_targetView = new QFrame(contentFrame());
    m_targetView->setObjectName(QStringLiteral("ScoreCardListWidget_cgra"));
    // The same size as the card row it replaces, so the summary below doesn't move.
    m_targetView->setFixedSize(571, 220);
    auto* picture = new RoundImgLabel(m_targetView);
    picture->setFixedSize(130, 130);
    picture->setRadius(6, 6);
    // Looked up again because the download may have finished since the dialog opened.
    const QString local = ScorePicture::localPath(m_info.item_url);
    picture->setImage(!local.isEmpty() && QFileInfo(local).isFile() ? local : ScorePicture::placeholder());
    auto* name = new QLabel(m_info.item_name, m_targetView);
    name->setObjectName(QStringLiteral("ScoreCardListWidget_msg1"));
    // Keeps markup in an item name from being rendered; it is shown as typed.
    name->setTextFormat(Qt::PlainText);
    auto* text = new QLabel(ids("IDS_CONGRATULATION_U_GET_GIFT"), m_targetView);
    text->setObjectName(QStringLiteral("ScoreCardListWidget_msg2"));
    auto* layout = new QVBoxLayout(m_targetView);
    layout->setContentsMargins(0, 16, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    layout->addSpacing(13);
    layout->addWidget(name, 0, Qt::AlignHCenter);
    layout->addSpacing(5);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addStretch();

    if (auto* content = qobject_cast<QVBoxLayout*>(contentFrame()->layout()))
        content->replaceWidget(m_cardRow, m_targetView);
    m_targetView->show();
    // Replacing a widget only takes it out of the layout, so the old row has to be hidden as well.
    m_cardRow->hide();
    emit targetScoreReached();
}

void ScoreCardListWidget::onPlayMusic()
{
    ScoreSound::play(this, QStringLiteral("qrc:/sound/score_card.mp3"));
}

// These positions repeat those in the constructor, and both places must be changed together.
void ScoreCardListWidget::placeSummary()
{
    // The layout may move the summary's children when it settles; they keep their places.
    m_currentScore->move(86, 20);
    m_progress->move(16, 50);
    m_remainingScore->move(50, 66);
    m_giftPicture->move(473, 15);
}

void ScoreCardListWidget::paintEvent(QPaintEvent* event)
{
    // Moving a widget to where it already is does nothing, so doing this at every paint doesn't
    // set off further paints.
    placeSummary();
    ShadowDlg::paintEvent(event);
}

} // namespace VX
