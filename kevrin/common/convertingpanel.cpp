/*
 * Shows either a running animation with a tip, or a failure image with a tip and a list of causes.
 * The constructor builds all widgets once, and setState then swaps their content and hides or
 * shows the detail text. Texts come from the locale by id when they are set.
 */
#include "kevrin/common/convertingpanel.h"

#include "base/locale.h"
#include "base/widgets/movielabel.h"

#include <QLabel>
#include <QMovie>
#include <QPixmap>
#include <QVBoxLayout>

namespace VX {

namespace {

constexpr int kMarkSize = 48;

QString text(const QString& key) { return Locale::GetInstance()->GetStringFromID(key); }

} // namespace

QString conversionFailureTooltip()
{
    QString tooltip;
    for (int line = 2; line <= 8; ++line) {
        tooltip += text(QStringLiteral("IDS_FS_TOOL_TIP_LINE%1").arg(line));
        // Line 7 goes on with the advice of line 6.
        tooltip += line == 7 ? QStringLiteral("\n") : QStringLiteral("\n\n");
    }
    return tooltip;
}

ConvertingPanel::ConvertingPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("ConvertingPanel"));
    m_animationLabel = new MovieLabel(this);
    m_animationLabel->setFixedSize(kMarkSize, kMarkSize);
    m_tipLabel = new QLabel(this);
    m_tipLabel->setObjectName(QStringLiteral("ConvertingPanelTip"));
    m_detailLabel = new QLabel(conversionFailureTooltip(), this);
    m_detailLabel->setObjectName(QStringLiteral("ConvertingPanelDetail"));
    // The panel is the movie's parent and deletes it.
    m_movie = new QMovie(QStringLiteral(":/Image/Common/loading.gif"), QByteArray(), this);
    m_movie->setScaledSize(QSize(kMarkSize, kMarkSize));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    // Equal stretches above and below keep the group vertically centred.
    layout->addStretch();
    layout->addWidget(m_animationLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(50);
    layout->addWidget(m_tipLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(50);
    layout->addWidget(m_detailLabel, 0, Qt::AlignHCenter);
    layout->addStretch();

    // Must come last, since setState uses the labels and the movie.
    setState(0);
}

void ConvertingPanel::setState(int state)
{
    m_state = state;
    if (state == 0) {
        m_animationLabel->setMovie(m_movie);
        m_movie->start();
        m_tipLabel->setText(text(QStringLiteral("IDS_CONVERTING_TIP")));
        m_detailLabel->hide();
        return;
    }
    // Stopped so that it does not go on decoding frames nobody sees; returning to state 0 starts
    // it again.
    m_movie->stop();
    m_animationLabel->setMovie(nullptr);
    m_animationLabel->setPixmap(QPixmap(QStringLiteral(":/Image/Common/convert_failed.png"))
                                    .scaled(kMarkSize, kMarkSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    m_tipLabel->setText(text(QStringLiteral("IDS_COVERT_FAILED_TIP")));
    m_detailLabel->show();
}

} // namespace VX
