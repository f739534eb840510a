/*
 * Builds the bar of board tools from a table of rows and turns clicks into buttonClicked codes.
 * Mouse clicks and selections made from code both arrive in onToolClicked, which emits the code
 * and then marks the current tool by disabling its button. The boxes beside the buttons are
 * created later, by setupForLocalUser, and are found again through the button they are anchored
 * on. Their choices go into the shared pen, text and shape settings. Orientation, hover and the
 * collapsed flag together decide the layout, the toggle button's look and the distance the bar
 * slides.
 */
#include "kevrin/classroomwindow/canvas/main/maintoolbarview.h"

#include "base/boardpalette.h"
#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/object/boardshapeobject.h"
#include "kevrin/classroomwindow/canvas/main/box/gadgetboxview.h"
#include "kevrin/classroomwindow/canvas/main/box/penboxview.h"
#include "kevrin/classroomwindow/canvas/main/box/screenshotboxview.h"
#include "kevrin/classroomwindow/canvas/main/box/shapeboxview.h"
#include "kevrin/classroomwindow/canvas/main/box/textboxview.h"
#include "kevrin/classroomwindow/canvas/main/maintoolbarbutton.h"
#include "kevrin/model/course/pcoursemanager.h"

#include <QBoxLayout>
#include <QFile>
#include <QPropertyAnimation>
#include <QTimer>

namespace VX {

namespace {

// One row of the bar. The id is also the code that buttonClicked carries, and the tooltip is a
// string id that Locale resolves.
struct ToolRow {
    int id;
    const char* objectName;
    const char* tooltip;
};

// Marks the row that becomes a plain frame instead of a button; it is not emitted as a code.
constexpr int kSeparatorId = -1;
constexpr int kPenId = 2;
constexpr int kTextId = 3;
constexpr int kShapeId = 4;
// Ids from 0 to this one are exclusive tools. Larger codes, such as 50 and 100, emit without
// changing the current tool.
constexpr int kLastToolId = 6;

// The order of the rows is the order on the bar, from the top when vertical and from the left when
// horizontal.
const ToolRow kToolRows[] = {
    {0, "ToolNoButton", "IDS_CLICK"},
    {1, "ToolSelectButton", "IDS_SELECT"},
    {2, "ToolPenButton", "IDS_PEN_WRITING"},
    {3, "ToolTextButton", "IDS_TEXT"},
    {4, "ToolShapeButton", "IDS_SHAPE"},
    {5, "ToolEraserButton", "IDS_ERASER"},
    {6, "ToolPointerButton", "IDS_LASER_PEN"},
    {MainToolbarView::ScreenshotCode, "ToolScreenshotButton", "IDS_TOOL_SCREENSHOT_BUTTON"},
    {kSeparatorId, "ToolSeparatorPlaceholder", "IDS_SPLITTER"},
    {MainToolbarView::ToolboxCode, "ToolGadgetButton", "IDS_TOOL_GADGET_BUTTON"},
};

// Named after the direction of the bar, not of the line: a vertical bar gets a separator 30 wide
// and 2 high, hence the H image.
const char kVerticalSeparatorStyle[] = "QFrame{ border-image: url(:/Image/Main/HToolbarSeparator.png); }";
const char kHorizontalSeparatorStyle[] = "QFrame{ border-image: url(:/Image/Main/VToolbarSeparator.png); }";
// %1 is H or V for the bar's direction, %2 is Out or In for collapsed or expanded, and %3 is Black
// or empty. A vertical, expanded bar in the light look gives :/Image/Main/ToggleHInButton.png, and
// the dark look takes the same name from :/Image/MainBlack.
const char kToggleStyle[] =
    "QPushButton#MainToolbarToggleButton{border-image: url(:/Image/Main%3/Toggle%1%2Button.png);}"
    "QPushButton#MainToolbarToggleButton:hover{border-image: url(:/Image/Main%3/Toggle%1%2ButtonHovered.png);}"
    "QPushButton#MainToolbarToggleButton:pressed{border-image: url(:/Image/Main%3/Toggle%1%2ButtonPressed.png);}";

// A resource that can't be opened yields an empty string, which leaves the bar without a style
// sheet of its own instead of failing.
QString readStyleSheet(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Lays the bar out vertically while m_vertical still starts as false. The first setVertical(true)
// therefore passes the equality check there and completes what is left open here: the separator's
// size and image, the toggle button's look and the bar's own size.
MainToolbarView::MainToolbarView(QWidget* parent) : QFrame(parent)
{
    // Read once for both style sheets, so a current course must exist before the bar is built.
    const bool dark = darkLook();
    m_horizontalStyleSheet =
        readStyleSheet(dark ? QStringLiteral(":/Css/HMainToolbarViewBlack.css") : QStringLiteral(":/Css/HMainToolbarView.css"));
    m_verticalStyleSheet =
        readStyleSheet(dark ? QStringLiteral(":/Css/VMainToolbarViewBlack.css") : QStringLiteral(":/Css/VMainToolbarView.css"));
    setStyleSheet(m_verticalStyleSheet);

    m_inner = new QFrame(this);
    m_inner->setObjectName(QStringLiteral("MainToolbarView"));
    m_innerLayout = new QBoxLayout(QBoxLayout::TopToBottom, m_inner);
    m_innerLayout->setSpacing(15);
    m_innerLayout->setContentsMargins(7, 15, 7, 15);

    Locale* text = Locale::GetInstance();
    for (const ToolRow& row : kToolRows) {
        if (row.id == kSeparatorId) {
            m_separator = new QFrame(m_inner);
            m_innerLayout->addWidget(m_separator, 0, Qt::AlignHCenter);
            continue;
        }
        auto* button = new MainToolbarButton(m_inner);
        button->setToolTip(text->GetStringFromID(QLatin1String(row.tooltip)));
        button->setObjectName(QLatin1String(row.objectName));
        // onToolClicked and initBoxViews read the code back from this property, so it must be set
        // before a click can arrive.
        button->setProperty("id", row.id);
        button->setFixedSize(kToolButtonSize, kToolButtonSize);
        connect(button, &QAbstractButton::clicked, this, [this, button] { onToolClicked(button); });
        m_innerLayout->addWidget(button, 0, Qt::AlignHCenter);
        // The screenshot and toolbox buttons stay out of m_tools. That keeps them out of the
        // exclusive selection and out of the tool sets that setToolSet walks through.
        if (row.id == ScreenshotCode)
            m_screenshotButton = button;
        else if (row.id == ToolboxCode)
            m_toolboxButton = button;
        else
            m_tools.insert(row.id, button);
        // These three are in m_tools as well; the extra pointers serve as anchors for their boxes
        // and as targets for clickTool.
        if (row.id == kPenId)
            m_penButton = button;
        else if (row.id == kTextId)
            m_textButton = button;
        else if (row.id == kShapeId)
            m_shapeButton = button;
    }
    // The current tool is the disabled one.
    m_tools.value(0)->setEnabled(false);

    // A child of the bar and not of the inner frame, because it has to stay in reach when the
    // inner frame has slid out of view.
    m_toggleButton = new QPushButton(this);
    m_toggleButton->setFlat(true);
    m_toggleButton->setCursor(Qt::PointingHandCursor);
    m_toggleButton->setObjectName(QStringLiteral("MainToolbarToggleButton"));
    connect(m_toggleButton, &QPushButton::clicked, this, &MainToolbarView::onToggleButtonClicked);

    m_outer = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_outer->setSpacing(0);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->addWidget(m_toggleButton, 0, Qt::AlignCenter);
    m_outer->addWidget(m_inner);
    m_outer->addSpacing(6);
}

// A box that the window destroyed first has left a null QPointer, and deleting null does nothing,
// so either order of destruction works.
MainToolbarView::~MainToolbarView()
{
    // The boxes live on the window, not on the bar.
    for (const QPointer<BoxView>& box : qAsConst(m_boxes))
        delete box.data();
}

bool MainToolbarView::darkLook() const { return PCourseManager::getInstance()->getCurrentCourse()->getInfo().board != 0; }

// Leaves out boxes that were destroyed together with their window, so callers can use the returned
// pointers without a null check.
QList<BoxView*> MainToolbarView::boxViews() const
{
    QList<BoxView*> boxes;
    for (const QPointer<BoxView>& box : m_boxes) {
        if (box)
            boxes << box.data();
    }
    return boxes;
}

// Gives null before initBoxViews has run, and for the toolbox button when the boxes were made
// without gadgets.
BoxView* MainToolbarView::boxOn(QWidget* anchor) const
{
    for (BoxView* box : boxViews()) {
        if (box->anchor() == anchor)
            return box;
    }
    return nullptr;
}

void MainToolbarView::onToolClicked(QAbstractButton* button)
{
    // The signal goes out before the buttons change, so a slot connected directly still sees the
    // previous tool disabled. A click on the pen emits 2, then disables the pen and enables the
    // other six tools.
    const int id = button->property("id").toInt();
    emit buttonClicked(id);
    if (id < 0 || id > kLastToolId)
        return;
    for (QAbstractButton* tool : qAsConst(m_tools))
        tool->setEnabled(tool != button);
}

// Uses the button's own click so that a selection from code takes the same path as the mouse,
// through onToolClicked. Null, which m_tools.value returns for an unknown id, is ignored.
void MainToolbarView::clickTool(QAbstractButton* button)
{
    // The current tool is disabled: clicking it again does nothing.
    if (button)
        button->click();
}

// Creates the boxes hidden and appends them to m_boxes, so a caller that wants to replace the old
// ones must delete and clear them first, as setupForLocalUser does.
void MainToolbarView::initBoxViews(bool withGadgets)
{
    // The boxes open beside the bar and would be clipped as its children, so they hang on the
    // window. The bar must already be in its final window here.
    QWidget* parent = window();
    auto* screenshot = new ScreenshotBoxView(m_screenshotButton, parent);
    connect(screenshot, &ScreenshotBoxView::screenshotShowWindowButtonClicked, this,
            [this] { emit buttonClicked(ScreenshotShowWindowCode); });
    connect(screenshot, &ScreenshotBoxView::screenshotHideWindowButtonClicked, this,
            [this] { emit buttonClicked(ScreenshotHideWindowCode); });
    QList<BoxView*> made{screenshot};

    if (withGadgets) {
        auto* gadgets = new GadgetBoxView(m_toolboxButton, parent);
        // Pairs each gadget signal with the code it leaves as; a new gadget needs a row here and a
        // value in Code.
        const QList<QPair<void (GadgetBoxView::*)(), int>> codes{
            {&GadgetBoxView::diceButtonClicked, DiceCode},
            {&GadgetBoxView::raceButtonClicked, RaceCode},
            {&GadgetBoxView::clockButtonClicked, ClockCode},
            {&GadgetBoxView::answerCardButtonClicked, AnswerCardCode},
            {&GadgetBoxView::answerSheetButtonClicked, AnswerSheetCode},
            {&GadgetBoxView::screenShareButtonClicked, ScreenShareCode},
            {&GadgetBoxView::loadButtonClicked, LoadBoardCode},
            {&GadgetBoxView::saveButtonClicked, SaveBoardCode},
            {&GadgetBoxView::praiseListButtonClicked, PraiseListCode},
            {&GadgetBoxView::rewardCardButtonClicked, RewardCardCode},
        };
        for (const auto& code : codes) {
            // Copied into the lambda by value, because the loop variable is gone when the signal
            // fires.
            const int id = code.second;
            connect(gadgets, code.first, this, [this, id] { emit buttonClicked(id); });
        }
        // The flags may have been set before this box existed, so the remembered values are
        // applied now.
        gadgets->setPraiseCardButtonVisible(m_praiseCardEnabled);
        gadgets->setPraiseListButtonVisible(m_praiseListEnabled);
        VXLOG_INFO(QStringLiteral("m_praiseCardEnabled=%1").arg(m_praiseCardEnabled), ",",
                   QStringLiteral("m_praiseListEnabled=%1").arg(m_praiseListEnabled));
        made << gadgets;
    }

    auto* pen = new PenBoxView(m_penButton, parent);
    const int penId = m_penButton->property("id").toInt();
    // Selects the pen, stores the width and then emits. If the pen was already current, its
    // disabled button swallows the click and the explicit emit is the sole notice. If not,
    // listeners hear code 2 twice, and the second time the new width is already stored.
    connect(pen, &PenBoxView::widthChosen, this, [this, penId](int width) {
        clickTool(m_penButton);
        BoardGlobalData::getInstance()->setWritingWidth(width);
        emit buttonClicked(penId);
    });
    connect(pen, &PenBoxView::colorChosen, this, [this, penId](const QColor& color) {
        clickTool(m_penButton);
        BoardGlobalData::getInstance()->setWritingColor(color);
        emit buttonClicked(penId);
    });
    made << pen;

    auto* textBox = new TextBoxView(m_textButton, parent);
    const int textId = m_textButton->property("id").toInt();
    // Same order as for the pen: the size is stored before the last emit, so a listener that reads
    // it on that signal gets the new one.
    connect(textBox, &TextBoxView::sizeChosen, this, [this, textId](int size) {
        clickTool(m_textButton);
        BoardGlobalData::getInstance()->setTextSize(size);
        emit buttonClicked(textId);
    });
    connect(textBox, &TextBoxView::colorChosen, this, [this, textId](const QColor& color) {
        clickTool(m_textButton);
        BoardGlobalData::getInstance()->setTextColor(color);
        emit buttonClicked(textId);
    });
    made << textBox;

    auto* shape = new ShapeBoxView(m_shapeButton, parent);
    const int shapeId = m_shapeButton->property("id").toInt();
    // Selecting the tool is separate from the settings here: the four connections below write
    // straight to the shape defaults and emit nothing themselves.
    connect(shape, &ShapeBoxView::chosen, this, [this, shapeId] {
        clickTool(m_shapeButton);
        emit buttonClicked(shapeId);
    });
    connect(shape, &ShapeBoxView::shapeChosen, this, [](int kind) { BoardShapeObject::setDefaultShapeType(kind); });
    connect(shape, &ShapeBoxView::widthChosen, this, [](int width) { BoardShapeObject::toolStyle().width = width; });
    connect(shape, &ShapeBoxView::styleChosen, this, [](int style) { BoardShapeObject::toolStyle().lineStyle = style; });
    connect(shape, &ShapeBoxView::colorChosen, this,
            [](const QColor& color) { BoardShapeObject::toolStyle().color = color; });
    made << shape;

    for (BoxView* box : qAsConst(made)) {
        // A box runs across the bar: a vertical bar gets horizontal boxes and the other way round.
        // setVertical keeps this up when the bar turns.
        box->setBoxVertical(!m_vertical);
        box->hide();
        m_boxes.append(box);
    }
}

void MainToolbarView::setupForLocalUser(bool withGadgets)
{
    // A second join replaces the boxes instead of stacking more on the same buttons.
    for (const QPointer<BoxView>& box : qAsConst(m_boxes))
        delete box.data();
    // Drops the entries that the deletes have just turned null, so the list holds the new boxes
    // alone.
    m_boxes.clear();
    initBoxViews(withGadgets);
    m_separator->setVisible(withGadgets);
    m_toolboxButton->setVisible(withGadgets);
    setPraiseEnabled(m_praiseCardEnabled, m_praiseListEnabled);
}

// The flags are stored even when there is no toolbox yet; initBoxViews applies them when it makes
// one.
void MainToolbarView::setPraiseEnabled(bool cardEnabled, bool listEnabled)
{
    m_praiseCardEnabled = cardEnabled;
    m_praiseListEnabled = listEnabled;
    VXLOG_INFO(QStringLiteral("cardEnabled=%1").arg(cardEnabled), ",", QStringLiteral("listEnabled=%1").arg(listEnabled));
    if (auto* gadgets = qobject_cast<GadgetBoxView*>(boxOn(m_toolboxButton))) {
        gadgets->setPraiseCardButtonVisible(cardEnabled);
        gadgets->setPraiseListButtonVisible(listEnabled);
    }
}

// Set 0 shows the seven tools, set 1 leaves ids 0, 2 and 5, and set 2 hides just id 6. A number
// outside 0..2 leaves the buttons and the selection as they are, but the part after the first
// block still runs and treats it as a reduced set.
void MainToolbarView::setToolSet(int set)
{
    const bool known = set >= 0 && set <= 2;
    if (known) {
        for (auto it = m_tools.cbegin(); it != m_tools.cend(); ++it) {
            const int id = it.key();
            bool shown = true;
            if (set == 1)
                shown = id == 0 || id == kPenId || id == 5;
            else if (set == 2)
                shown = id != kLastToolId;
            it.value()->setVisible(shown);
        }
        m_screenshotButton->setVisible(set == 0);

        BoardGlobalData* pen = BoardGlobalData::getInstance();
        pen->setWritingWidth(castToWritingWidth(2));
        pen->setWritingColor(castToColor(set == 0 ? 1 : 2));

        // Passing through the click tool first enables the pen button again, so the pen click
        // below takes effect and emits even if the pen was already current. Set 0 ends on the
        // click tool.
        clickTool(m_tools.value(0));
        if (set != 0)
            clickTool(m_penButton);
    }
    const bool full = set == 0;
    m_penButton->setProperty("box", full);
    m_textButton->setProperty("box", full);
    BoardShapeObject::resetShapeColor(full);
    BoardGlobalData::getInstance()->resetPen(full);
    for (BoxView* box : boxViews()) {
        box->reset();
        box->setMinimal(!full);
    }
    // Deferred to the next turn of the event loop, after the visibility changes above. The bar is
    // the timer's context, so nothing runs if it is destroyed first. The resize precedes
    // needAdjust so that the owner places the bar by its new size.
    QTimer::singleShot(0, this, [this] {
        resizeToLayouts();
        emit needAdjust();
    });
}

void MainToolbarView::selectTool(int id) { clickTool(m_tools.value(id)); }

void MainToolbarView::selectClickTool() { clickTool(m_tools.value(0)); }

// Moves to the click tool before dimming, so that no drawing tool stays current behind buttons the
// mouse can't reach. The toolbox button is not dimmed.
void MainToolbarView::setToolsDimmed(bool dimmed)
{
    if (dimmed)
        selectClickTool();
    m_screenshotButton->setDimmed(dimmed);
    // The cast holds because the constructor fills m_tools with MainToolbarButton objects alone.
    for (QAbstractButton* tool : qAsConst(m_tools))
        static_cast<MainToolbarButton*>(tool)->setDimmed(dimmed);
}

void MainToolbarView::setSaveDataEnabled(bool enabled)
{
    BoxView* gadgets = boxOn(m_toolboxButton);
    if (!gadgets)
        return;
    gadgets->setSaveDataEnable(enabled);
    // Showing it once lets the box take the size of its new items.
    gadgets->hide();
    gadgets->show();
    gadgets->hide();
}

// Sizes both frames from their layout hints. It has to follow a change of visible buttons,
// direction or margins, or the bar keeps its old extent.
void MainToolbarView::resizeToLayouts()
{
    m_inner->resize(m_innerLayout->sizeHint());
    resize(m_outer->sizeHint());
}

void MainToolbarView::setVertical(bool vertical)
{
    if (vertical == m_vertical)
        return;
    // Set before updateToggleButton, which picks the image and the button's size from it.
    m_vertical = vertical;
    updateToggleButton();
    if (vertical) {
        setStyleSheet(m_verticalStyleSheet);
        m_outer->setDirection(QBoxLayout::LeftToRight);
        m_innerLayout->setDirection(QBoxLayout::TopToBottom);
        m_innerLayout->setContentsMargins(7, 15, 7, 15);
        m_separator->setFixedSize(30, 2);
        m_separator->setStyleSheet(QLatin1String(kVerticalSeparatorStyle));
    } else {
        setStyleSheet(m_horizontalStyleSheet);
        // Bottom to top puts the toggle button, the first item, below the tools; in a vertical bar
        // it sits to their left.
        m_outer->setDirection(QBoxLayout::BottomToTop);
        m_innerLayout->setDirection(QBoxLayout::LeftToRight);
        m_innerLayout->setContentsMargins(15, 7, 15, 7);
        m_separator->setFixedSize(2, 30);
        m_separator->setStyleSheet(QLatin1String(kHorizontalSeparatorStyle));
    }
    resizeToLayouts();
    for (BoxView* box : boxViews())
        box->setBoxVertical(!vertical);
}

// Slides the bar by the extent of the inner frame, so that the toggle button remains in view. A
// vertical bar at x = 900 with an inner frame 40 wide collapses to 948, and expanding subtracts
// the same 48. A horizontal bar moves up by the inner height.
void MainToolbarView::onToggleButtonClicked()
{
    auto* slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(kSlideMs);
    slide->setEasingCurve(QEasingCurve::OutQuad);
    const QPoint from = pos();
    QPoint shift;
    if (m_vertical)
        shift = QPoint(m_inner->width() + 8, 0);
    else
        shift = QPoint(0, -m_inner->height());
    // Collapsing slides away from the canvas, expanding brings the bar back.
    const QPoint to = m_collapsed ? from - shift : from + shift;
    slide->setStartValue(from);
    slide->setEndValue(to);
    // Flips at once, so hover events during the slide already go by the new state, while the image
    // changes when the slide has finished.
    m_collapsed = !m_collapsed;
    connect(slide, &QPropertyAnimation::finished, this, &MainToolbarView::updateToggleButton);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

// Moves by the same distances as the slide, without animation. The offset is relative to the
// current position, so a second call without a fresh placement would push the bar out twice.
void MainToolbarView::applyCollapsedOffset(bool apply)
{
    if (!apply || !m_inner || !m_collapsed)
        return;
    if (m_vertical)
        move(pos() + QPoint(m_inner->width() + 8, 0));
    else
        move(pos() - QPoint(0, m_inner->height()));
}

void MainToolbarView::updateToggleButton()
{
    QString style = QString::fromLatin1(kToggleStyle)
                        .arg(m_vertical ? QStringLiteral("H") : QStringLiteral("V"),
                             m_collapsed ? QStringLiteral("Out") : QStringLiteral("In"),
                             darkLook() ? QStringLiteral("Black") : QString());
    // Out of sight until the pointer comes over the expanded bar.
    if (!m_collapsed && !m_hovered)
        style = QStringLiteral("border:none; background-color:transparent;");
    // The hidden look changes the style alone. The button keeps its place and still takes clicks,
    // and its fixed size keeps the bar from jumping when the pointer enters.
    m_toggleButton->setStyleSheet(style);
    if (m_vertical)
        m_toggleButton->setFixedSize(24, 48);
    else
        m_toggleButton->setFixedSize(48, 24);
}

void MainToolbarView::enterEvent(QEvent* event)
{
    // A collapsed bar shows its toggle button regardless of the pointer, so hover is tracked just
    // while expanded.
    if (!m_collapsed) {
        m_hovered = true;
        updateToggleButton();
    }
    QFrame::enterEvent(event);
}

void MainToolbarView::leaveEvent(QEvent* event)
{
    if (!m_collapsed) {
        m_hovered = false;
        updateToggleButton();
    }
    QFrame::leaveEvent(event);
}

} // namespace VX
