/*
 * Draws the score card from a state handed in on each update, and fetches the target gift's
 * picture when it is not on disk yet. updateContent sets texts, bar and visibility, then
 * showGiftPicture picks a local file or the default picture and may start a download that ends in
 * onPictureDownloaded. m_picturePath names the picture wanted now and m_fetching the files under
 * way; together they keep late or repeated downloads from disturbing the card.
 */
#include "kevrin/mainwindow/score/scoresummarywidget.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/animatedprogressbar.h"
#include "base/widgets/customaroundshadoweffect.h"
#include "base/widgets/roundimglabel.h"
#include "kevrin/http/downloadhelper.h"
#include "kevrin/mainwindow/score/userscorestate.h"
#include "kevrin/settings/userconfig.h"

#include <QFileInfo>
#include <QLabel>
#include <QUrl>

#include <algorithm>

namespace VX {

namespace {

const QString kDefaultPicture = QStringLiteral(":/Image/Score/default_img.png");
const QString kNoPicture = QStringLiteral(":/Icon/logo.ico");

QString localeText(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QLatin1String(key));
}

QLabel* smallLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("ScoreSummary12px"));
    return label;
}

// The labels are placed by hand without a layout, so each new text needs a resize or a longer one
// would be cut off.
void setTextAndFit(QLabel* label, const QString& text)
{
    label->setText(text);
    label->resize(label->sizeHint());
}

} // namespace

// The state is read only during construction and the pointer is not kept; null is allowed and
// leaves the card unfilled until the first updateContent.
ScoreSummaryWidget::ScoreSummaryWidget(const UserScoreState* state, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("ScoreSummaryWidget"));
    setFixedSize(kWidth, kHeight);

    m_progress = new AnimatedProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ScoreProgressBar"));
    m_progress->setFixedSize(187, 6);
    m_title = new QLabel(localeText("IDS_MY_SCORE"), this);
    m_title->setObjectName(QStringLiteral("ScoreSummary14px"));
    m_title->resize(m_title->sizeHint());
    m_score = smallLabel(this);
    m_target = smallLabel(this);
    m_target->setMinimumWidth(60);
    m_target->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_missing = smallLabel(this);
    m_picture = new RoundImgLabel(this);
    m_picture->setFixedSize(50, 50);
    m_picture->setRadius(6, 6);
    m_picture->setImage(kNoPicture);
    m_downloader = new DownloadHelper(this);

    auto* shadow = new CustomAroundShadowEffect(this);
    shadow->setColor(QColor(72, 72, 72));
    shadow->setBlurRadius(10);
    shadow->setDistance(0.1);
    setGraphicsEffect(shadow);

    connect(m_downloader, &DownloadHelper::signal_downloadFileSucceed, this, &ScoreSummaryWidget::onPictureDownloaded);
    connect(m_downloader, &DownloadHelper::signal_downloadFileNetError, this,
            [this](const QString& path, int code, const QString&) {
                // Taking the path out after a failure lets a later updateContent for the same gift
                // try the download again.
                m_fetching.remove(path);
                VXLOG_WARNING("gift picture not fetched", code);
            });
    if (state && state->hasTarget())
        updateContent(*state);
}

void ScoreSummaryWidget::showEvent(QShowEvent* event)
{
    m_progress->move(20, 77);
    m_title->move(20, 20);
    m_score->move(20, 55);
    m_target->move(145, 56);
    m_missing->move(20, 86);
    m_picture->move(224, 54);
    QFrame::showEvent(event);
}

void ScoreSummaryWidget::updateContent(const UserScoreState& state)
{
    // Without a target the frame stays but its children are hidden. The texts are still filled in
    // below, ready for the next state that has one.
    const bool visible = state.hasTarget();
    for (QWidget* child : {static_cast<QWidget*>(m_progress), static_cast<QWidget*>(m_title),
                           static_cast<QWidget*>(m_score), static_cast<QWidget*>(m_target),
                           static_cast<QWidget*>(m_missing), static_cast<QWidget*>(m_picture)})
        child->setVisible(visible);

    const QString someScore = localeText("IDS_SOME_SCORE");
    setTextAndFit(m_score, someScore.arg(state.currentScore()));
    setTextAndFit(m_target, someScore.arg(state.targetScore()));
    setTextAndFit(m_missing, localeText("IDS_DIFF_SOME_SCORE").arg(state.scoreToGo()));

    // The bar stays within its range, also when the score passed the target.
    const int maximum = std::max(0, state.targetScore());
    // A score of 130 with a target of 100 gives a range of 0 to 100 and a full bar. A negative
    // target gives 0 to 0, which also keeps the lower bound of the clamp from exceeding the upper
    // one.
    m_progress->setRange(0, maximum);
    m_progress->setValueAnimated(std::clamp(state.currentScore(), 0, maximum));

    // Must follow the visibility loop above, which would show these two labels again. That loop
    // also brings them back once a later state has score to go.
    if (state.scoreToGo() == 0) {
        setTextAndFit(m_score, localeText("IDS_DID_GET_SCORE_GIFT"));
        m_missing->hide();
        m_target->hide();
    }
    showGiftPicture(state.targetItemUrl());
}

void ScoreSummaryWidget::showGiftPicture(const QString& url)
{
    const QUrl parsed(url);
    const bool fetchable = parsed.isValid() && (parsed.scheme() == QLatin1String("http")
                                                || parsed.scheme() == QLatin1String("https"));
    // An empty path stands for every case without a usable picture: an address that is not http or
    // https, an invalid one, or one for which no local path is found.
    const QString path = fetchable ? UserConfig::LocalPathForUrl(parsed) : QString();
    // From here on only this target's picture may be shown.
    m_picturePath = path;
    if (path.isEmpty()) {
        if (!url.isEmpty())
            VXLOG_WARNING("gift picture address refused", url.size());
        m_picture->setImage(kDefaultPicture);
        return;
    }
    // A file already on disk is shown at once, with no request.
    if (QFileInfo(path).isFile()) {
        m_picture->setImage(path);
        return;
    }
    // Stands in until the download succeeds, and stays if it fails.
    m_picture->setImage(kDefaultPicture);
    // One transfer per file: a second one would write the same temporary file.
    if (m_fetching.contains(path))
        return;
    m_fetching.insert(path);
    m_downloader->DownloadFile(url, path);
}

// If the target changes from gift A to gift B while A is loading, m_picturePath already names B
// when A arrives. A is then only taken out of m_fetching; its file can serve a later
// showGiftPicture.
void ScoreSummaryWidget::onPictureDownloaded(const QString& path)
{
    m_fetching.remove(path);
    // A picture of an earlier target arriving late is not shown.
    if (path.isEmpty() || path != m_picturePath)
        return;
    m_picture->setImage(path);
}

} // namespace VX
