/*
 * Builds one tab: a title button, an optional close button and the animation that opens and closes
 * it. Clicks and the end of the hide animation are passed on as the tab's own signals, which the
 * bar ties to an id. The title is kept whole in the tooltip and cut to fit on the button. The
 * shadow helper is shared with the bar's add button and takes account of whether the parent is
 * faded.
 */
#include "kevrin/classroomwindow/canvas/main/maintabview.h"

#include "base/widgets/customaroundshadoweffect.h"
#include "kevrin/classroomwindow/canvas/main/maintabanimation.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextDocument>

namespace VX {

namespace {

constexpr int kTabHeight = 26;
constexpr int kNormalWidth = 142;
constexpr int kCompactWidth = 60;
constexpr int kNormalButtonWidth = 120;
constexpr int kTitlePixelSize = 12;
constexpr int kTitleMargin = 15;

// A file name shown on a button: one line, and an ampersand is a character, not a
// mnemonic.
QString buttonText(const QString& title)
{
    QString text = title;
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    // Qt shows a doubled ampersand as one: "R&D" becomes "R&&D" and reads as "R&D".
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace

void applyTabBarShadow(QWidget* widget)
{
    // Qt cannot paint an effect inside another: under the faded bar's opacity the shadow would
    // fail to paint. The bar gives the shadows back when it shows in full again.
    if (widget->parentWidget() && widget->parentWidget()->graphicsEffect()) {
        widget->setGraphicsEffect(nullptr);
        return;
    }
    auto* shadow = new CustomAroundShadowEffect(widget);
    shadow->setBlurRadius(10.0);
    shadow->setDistance(2.0);
    shadow->setColor(QColor(43, 54, 62, 60));
    // The widget takes ownership and deletes its earlier effect, so repeated calls do not pile up
    // shadows.
    widget->setGraphicsEffect(shadow);
}

MainTabView::MainTabView(int kind, bool closable, QWidget* parent) : QFrame(parent), m_kind(kind)
{
    setObjectName(QStringLiteral("TabView"));
    m_tabButton = new QPushButton(this);
    m_tabButton->setObjectName(QStringLiteral("TabTabButton"));
    m_tabButton->setFlat(true);
    m_tabButton->setCursor(Qt::PointingHandCursor);
    m_tabButton->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    // A tab that is not closable gets no close button, so code using closeButton() must test it
    // first.
    if (closable) {
        m_closeButton = new QPushButton(this);
        m_closeButton->setObjectName(QStringLiteral("TabCloseButton"));
        m_closeButton->setFixedSize(16, 16);
        m_closeButton->setCursor(Qt::PointingHandCursor);
        m_closeButton->setAttribute(Qt::WA_LayoutUsesWidgetRect);
        connect(m_closeButton, &QPushButton::clicked, this, &MainTabView::closed);
    }
    connect(m_tabButton, &QPushButton::clicked, this, &MainTabView::clicked);

    m_layout = new QHBoxLayout(this);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    if (m_kind == Compact) {
        resize(kCompactWidth, kTabHeight);
        m_layout->addWidget(m_tabButton, 0, Qt::AlignCenter);
    } else {
        // This size counts beyond the first layout: MainTabAnimation takes the tab's current size
        // as the width to grow to.
        resize(kNormalWidth, kTabHeight);
        m_tabButton->resize(kNormalButtonWidth, kTabHeight);
        m_tabButton->setFixedWidth(kNormalButtonWidth);
        m_layout->addSpacing(13);
        m_layout->addWidget(m_tabButton, 0, Qt::AlignVCenter);
        m_layout->addSpacing(10);
        if (m_closeButton)
            m_layout->addWidget(m_closeButton, 0, Qt::AlignVCenter);
        m_layout->addSpacing(10);
    }

    // Owned by the tab, so it is deleted along with it.
    m_animation = new MainTabAnimation(this);
    connect(m_animation, &MainTabAnimation::hideAniFinished, this, &MainTabView::hideAnimationFinished);
}

// The full width for the kind, whatever the width is during an animation; the bar adds these up
// for its own width.
int MainTabView::nominalWidth() const { return m_kind == Compact ? kCompactWidth : kNormalWidth; }

void MainTabView::setTitle(const QString& title)
{
    m_title = title;
    // Titles are other members' file names: never read as markup.
    setToolTip(Qt::convertFromPlainText(title));
    // A copy used only for measuring; the button's own font is not changed here.
    QFont font = m_tabButton->font();
    font.setPixelSize(kTitlePixelSize);
    const QFontMetrics metrics(font);
    const int buttonWidth = m_kind == Compact ? kCompactWidth : kNormalButtonWidth;
    // Leaves 120 - 15 = 105 pixels for a normal title and 60 - 15 = 45 for a compact one.
    const int room = buttonWidth - kTitleMargin;
    QString shown = title;
    if (metrics.horizontalAdvance(title) > room)
        shown = metrics.elidedText(title, Qt::ElideMiddle, room);
    // Ampersands are doubled after the cut, so the extra ones are not measured and no pair is
    // split.
    m_tabButton->setText(buttonText(shown));
}

void MainTabView::setEditable(bool editable)
{
    m_editable = editable;
    // During an animation the close button stays hidden; MainTabAnimation::finish() then shows or
    // hides it by m_editable.
    if (m_closeButton && !m_animation->isRunning())
        m_closeButton->setVisible(editable);
}

void MainTabView::applyShadow() { applyTabBarShadow(this); }

} // namespace VX
