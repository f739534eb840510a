/*
 * Lays out the credits panel at fixed positions and reveals the names one by one. The constructor
 * splits the names and starts the music; the first show event starts the chain of names. Each
 * finished fade calls showNextName() again, which takes the next name off the front of the list
 * until none is left.
 */
#include "kevrin/mainwindow/about/ourbrenlo.h"

#include "base/widgets/flowlayout.h"
#include "kevrin/mainwindow/about/creditsmusic.h"
#include "base/uitext.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>

namespace VX {

namespace {

// Shared by all panels and read as each name starts, so a change applies from the next name on.
int g_fadeMs = 500;

QLabel* picture(const QString& styleSheet, const QSize& size, const QPoint& at, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setStyleSheet(styleSheet);
    label->setFixedSize(size);
    label->move(at);
    return label;
}

} // namespace

OurBrenlo::OurBrenlo(QWidget* parent)
    : MaskLayerDlg(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("OurBrenlo"));
    setFixedSize(610, 510);
    addTitleButtons(CloseButton);

    QWidget* content = contentFrame();
    picture(QStringLiteral("QLabel{border-image: url(:/Image/OurBrenlo/declaration.png);}"), QSize(324, 87),
            QPoint(37, 97), content);
    picture(QStringLiteral("QLabel{border-image: url(:/Image/OurBrenlo/portrait.png);}"), QSize(179, 217),
            QPoint(389, 42), content);
    auto* nameArea = new QFrame(content);
    nameArea->setObjectName(QStringLiteral("OurBrenloList"));
    // The rule is tied to the object name because QLabel is itself a QFrame: a plain QFrame rule
    // would paint the picture on child labels too.
    nameArea->setStyleSheet(QStringLiteral("QFrame#OurBrenloList{border-image: url(:/Image/OurBrenlo/our_name.png);}"));
    nameArea->setFixedSize(502, 193);
    nameArea->move(54, 282);

    m_nameLayout = new FlowLayout(nameArea, -1, -1, -1);
    // The side margins leave 450 of the 502 width. Eight labels of 38 with seven gaps of 20 need
    // 444.
    m_nameLayout->setContentsMargins(26, 36, 26, 0);
    m_nameLayout->setHorizontalSpacing(20);
    m_nameLayout->setVerticalSpacing(6);

    m_names = splitNames(uiText("IDS_NAMES_LINE"));

    m_music = CreditsMusic::create();
    m_music->setFile(musicPath());
    m_music->setRepeat(-1);
    m_music->play();
}

OurBrenlo::~OurBrenlo()
{
    if (m_music && m_music->isPlaying())
        m_music->stop();
}

void OurBrenlo::setFadeMs(int ms)
{
    g_fadeMs = ms;
}

QString OurBrenlo::musicPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Assets/Sound/background2.mp3");
}

QStringList OurBrenlo::splitNames(const QString& line)
{
    // Two spaces in a row give an empty entry: "A  B" becomes "A", "" and "B", and the empty one
    // takes a label and a fade like any other.
    return line.split(QStringLiteral(" "), Qt::KeepEmptyParts, Qt::CaseSensitive);
}

void OurBrenlo::showEvent(QShowEvent* event)
{
    showNextName();
    MaskLayerDlg::showEvent(event);
}

void OurBrenlo::showNextName()
{
    if (m_names.isEmpty())
        return;
    auto* label = new QLabel(m_names.takeFirst(), this);
    label->setStyleSheet(QStringLiteral("QLabel{font-size: 12px; color: #000000;}"));
    label->setFixedWidth(38);
    m_nameLayout->addWidget(label);
    auto* effect = new QGraphicsOpacityEffect(label);
    // Starts fully transparent, so the name does not flash up before its fade begins.
    effect->setOpacity(0);
    label->setGraphicsEffect(effect);
    // The label owns both the effect and the animation, so they go with it when the panel is
    // destroyed.
    auto* fade = new QPropertyAnimation(effect, "opacity", label);
    fade->setDuration(g_fadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QPropertyAnimation::finished, this, &OurBrenlo::showNextName);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace VX
