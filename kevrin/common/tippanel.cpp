/*
 * Shows one state at a time as a picture with a line of text and a button beneath it, all centred
 * in the panel. The constructor builds the parts and the layout once; setState() then looks up the
 * text key and picture of the state and changes what the parts show. showPicture() plays a gif as
 * a movie and shows other pictures as a still pixmap, both at half their size. A click on the
 * button goes out as signal_tryClicked().
 */
#include "kevrin/common/tippanel.h"

#include "base/locale.h"
#include "base/widgets/movielabel.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMovie>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace VX {

namespace {

struct StateLook {
    const char* textKey;  // null: no text
    const char* picture;
};

StateLook lookOf(int state)
{
    switch (state) {
    case TipPanel::Loading:
        return {"IDS_GETTING_COURSE_LIST", ":/Image/Content/schedule/loading.gif"};
    case TipPanel::NoCourse:
        return {nullptr, ":/Image/Content/schedule/image_no_class.png"};
    case TipPanel::NoHistoryCourse:
        return {"IDS_NO_HISTORY_COURSE_TIP", ":/Image/Content/schedule/image_no_history.png"};
    case TipPanel::NoSearchResult:
        return {"IDS_NO_SEARCH_RESULT", ":/Image/Content/schedule/image_no_result.png"};
    case TipPanel::NetError:
        return {"IDS_NET_EXCEPTION", ":/Image/Content/schedule/image_no_network.png"};
    case TipPanel::Searching:
        return {nullptr, ":/Image/Content/schedule/image_searching.png"};
    // Any other number is still stored by setState() but has no text.
    default:
        return {nullptr, ""};
    }
}

// Pictures are drawn at twice the size they are shown at.
QSize halfSize(const QSize& size)
{
    // Odd sides round up: 101 gives 50.5 and so 51, where integer division would give 50.
    return QSize(int(std::lround(size.width() / 2.0)), int(std::lround(size.height() / 2.0)));
}

} // namespace

TipPanel::TipPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("TipPanel"));
    m_picture = new MovieLabel(this);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("TipPanelText"));
    m_text->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    m_tryButton = new QPushButton(Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_TRY")), this);
    m_tryButton->setObjectName(QStringLiteral("TipPanel_try"));
    m_tryButton->setFlat(true);
    m_tryButton->setCursor(Qt::PointingHandCursor);
    m_tryButton->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    connect(m_tryButton, &QPushButton::clicked, this, &TipPanel::signal_tryClicked);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(m_text);
    row->addWidget(m_tryButton);
    row->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch();
    column->addWidget(m_picture, 0, Qt::AlignHCenter);
    column->addSpacing(25);
    column->addLayout(row);
    column->addStretch();
}

void TipPanel::setState(int state)
{
    m_state = state;
    const StateLook look = lookOf(state);
    const QString text = look.textKey ? Locale::GetInstance()->GetStringFromID(QLatin1String(look.textKey)) : QString();
    m_text->setText(text);
    // An empty label is taken out of the centred row; with NoCourse the button then stands there
    // alone.
    m_text->setVisible(!text.isEmpty());
    showPicture(QString::fromLatin1(look.picture));
    m_tryButton->setVisible(state == NoCourse);
}

void TipPanel::setTryEnabled(bool enabled)
{
    m_tryButton->setEnabled(enabled);
}

void TipPanel::showPicture(const QString& path)
{
    // The label lets go of the movie before it is deleted. m_movie is a QPointer and turns null by
    // itself, so after a still picture the next call deletes nothing.
    m_picture->setMovie(nullptr);
    delete m_movie;
    if (path.contains(QLatin1String("gif"))) {
        // The size comes from QImageReader, as the movie has no frame yet to measure.
        const QSize shown = halfSize(QImageReader(path).size());
        m_movie = new QMovie(path, QByteArray(), this);
        m_movie->setScaledSize(shown);
        m_picture->setFixedSize(shown);
        m_picture->setMovie(m_movie);
        // Shown already: the label would start it only on its next show.
        if (m_picture->isVisible())
            m_picture->startMovie();
        return;
    }
    const QPixmap pixmap(path);
    m_picture->setPixmap(pixmap);
    // The label is fixed to half the size and the pixmap scaled into it: 300 by 201 pixels are
    // shown at 150 by 101.
    m_picture->setFixedSize(halfSize(pixmap.size()));
    m_picture->setScaledContents(true);
}

} // namespace VX
