/*
 * Draws the contest: a sliding panel holds a strip with scores, proportional bars and two team
 * buttons, each button opens a member table, and a result card closes itself after a while.
 * Packages and single records enter through PKMainWidget's slots, which pick the table by team and
 * pass them to its model; a proxy then hides members who are offline and sorts the rest by points.
 * Team totals take another path, through updateUI, and move the bars. The tables are children of
 * the canvas, not of the strip, so the strip has to place, hide and delete them itself.
 */
#include "kevrin/classroomwindow/gadget/pk/pkwidgets.h"

#include "base/constants.h"
#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/settings/userconfig.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace VX {

namespace {

const QString kRowPrefix = QStringLiteral("   ");
constexpr int kPanelWidth = 596;
constexpr int kBarReserve = 302;
constexpr int kAnimationMs = 300;

QString ids(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

// Makes the style look at the widget again after its object name has changed; without this, rules
// that select by name would keep the former look.
void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

int screenWidth(const QWidget* widget)
{
    // The screen the widget's window is on comes first, but that window may have no native handle
    // yet, as during construction; then the primary screen is used, and with no screen the
    // reference width.
    QScreen* screen = nullptr;
    if (widget && widget->window()->windowHandle())
        screen = widget->window()->windowHandle()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() : ReferenceScreenSize.width();
}

bool mayGiveScore()
{
    ClassroomWindowAccess* window = currentClassroomWindow();
    return window && window->getCourseInfo().can_give_score > 0;
}

} // namespace

// Scales a width with the screen but does not go below it: 596 becomes 1192 at twice the reference
// width and stays 596 on a narrower screen.
int pkScaled(int width, const QWidget* widget)
{
    return qMax(width, screenWidth(widget) * width / ReferenceScreenSize.width());
}

// ---------------------------------------------------------------------------
// Team table model

PKGroupTableModel::PKGroupTableModel(QObject* parent) : QAbstractTableModel(parent)
{
    // The model follows the room by itself, so rows turn online or offline without a new package.
    auto* room = ZoneFrameWrapper::getInstance();
    connect(room, &ZoneFrameWrapper::signal_on_remote_user_add, this, &PKGroupTableModel::onRemoteUserAdd);
    connect(room, &ZoneFrameWrapper::signal_on_del_user, this, &PKGroupTableModel::onDelUser);
}

int PKGroupTableModel::rowCount(const QModelIndex&) const { return m_rows.size(); }

int PKGroupTableModel::columnCount(const QModelIndex&) const { return 2; }

QVariant PKGroupTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() > 1)
        return {};
    const Row& row = m_rows.at(index.row());
    const bool names = index.column() == 0;
    switch (role) {
    case Qt::DisplayRole:
        return names ? QVariant(kRowPrefix + row.name) : QVariant(int(row.praise_count));
    case Qt::FontRole:
        if (names) {
            QFont font = QApplication::font();
            font.setPixelSize(12);
            return font;
        }
        return {};
    case Qt::TextAlignmentRole:
        return names ? int(Qt::AlignLeft) : int(Qt::AlignHCenter);
    case Qt::ForegroundRole:
        return QColor(Qt::white);
    // The three custom roles ignore the column, which lets the proxy ask for points, uid or online
    // state through the index it happens to have.
    case PKUidRole:
        return row.uid;
    case PKPointsRole:
        return int(row.praise_count);
    case PKOnlineRole:
        return row.online;
    default:
        return {};
    }
}

void PKGroupTableModel::addUsers(const QVector<PKUserInfo>& users)
{
    auto* room = ZoneFrameWrapper::getInstance();
    // New rows are added under a model reset, which makes the proxy rebuild its mapping and the
    // view sort again through sortByPoints.
    beginResetModel();
    for (const PKUserInfo& user : users) {
        Row row;
        row.uid = user.uid;
        row.group = user.group;
        row.praise_count = user.praise_count;
        OrvixSdk::UserInfo info;
        if (room->GetUserInfo(user.uid, &info))
            row.name = QString::fromStdString(info.nick_name);
        // A member without a name from the room counts as offline and is filtered out until
        // onRemoteUserAdd marks the row online.
        row.online = !row.name.isEmpty();
        m_rows.append(row);
    }
    endResetModel();
}

int PKGroupTableModel::rowOf(quint32 uid) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).uid == uid)
            return i;
    }
    return -1;
}

void PKGroupTableModel::updateUser(const PKUserInfo& info)
{
    // A uid that is not in this table is ignored; rows come from addUsers only.
    const int row = rowOf(info.uid);
    if (row < 0)
        return;
    m_rows[row].uid = info.uid;
    m_rows[row].group = info.group;
    m_rows[row].praise_count = info.praise_count;
    // Covers both columns, and the view answers the signal by sorting again, so a member who
    // gained a point moves up.
    emit dataChanged(index(row, 0), index(row, 1));
}

void PKGroupTableModel::onRemoteUserAdd(VX::UserInfo user)
{
    const int row = rowOf(user.uid);
    if (row >= 0) {
        m_rows[row].online = true;
        // A name already known is kept; only a row added while the member was away gets its name
        // here.
        if (m_rows[row].name.isEmpty())
            m_rows[row].name = QString::fromStdString(user.nick_name);
    }
    // Sent for the whole first column, even when the uid has no row; the proxy answers by running
    // its online filter on the rows again.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(m_rows.size() - 1, 0));
}

void PKGroupTableModel::onDelUser(VX::UserInfo user)
{
    const int row = rowOf(user.uid);
    // The row is marked and not removed, so name and points are still there when the member
    // returns.
    if (row >= 0)
        m_rows[row].online = false;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(m_rows.size() - 1, 0));
}

bool PKGroupTableSortFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* model = sourceModel();
    if (!model)
        return true;
    // The online state is read from the source model, as the row number given here is a source row
    // and not a proxy row.
    return model->data(model->index(sourceRow, 0, sourceParent), PKOnlineRole).toBool();
}

bool PKGroupTableSortFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QAbstractItemModel* model = sourceModel();
    if (!model)
        return true;
    // Points decide first. With 5 points each, uid 20 counts as less than uid 10, so the
    // descending view lists uid 10 above uid 20 and equal scores keep a stable order.
    const int leftPoints = model->data(left, PKPointsRole).toInt();
    const int rightPoints = model->data(right, PKPointsRole).toInt();
    if (leftPoints != rightPoints)
        return leftPoints < rightPoints;
    // Sorted descending: the smaller uid comes first among equal points.
    return model->data(left, PKUidRole).toUInt() > model->data(right, PKUidRole).toUInt();
}

PKGroupTableView::PKGroupTableView(QWidget* parent) : QTableView(parent)
{
    setObjectName(QStringLiteral("PKGroupTableView"));
    setFixedSize(130, 230);
    m_model = new PKGroupTableModel(this);
    m_proxy = new PKGroupTableSortFilter(this);
    m_proxy->setFilterKeyColumn(0);
    m_proxy->setSourceModel(m_model);
    setModel(m_proxy);
    setWordWrap(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setShowGrid(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The two columns use 118 of the 130 pixels and leave 12 for the frame and the scroll bar,
    // which is shown at all times.
    setColumnWidth(0, 80);
    setColumnWidth(1, 38);
    verticalHeader()->setDefaultSectionSize(20);
    // Connected after setSourceModel, so the proxy has already handled a change of the model when
    // the sort runs.
    connect(m_model, &QAbstractItemModel::modelReset, this, &PKGroupTableView::sortByPoints);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &PKGroupTableView::sortByPoints);
}

void PKGroupTableView::sortByPoints()
{
    sortByColumn(1, Qt::DescendingOrder);
}

void PKGroupTableView::addUsers(const QVector<PKUserInfo>& users) { m_model->addUsers(users); }

void PKGroupTableView::updateUser(const PKUserInfo& info) { m_model->updateUser(info); }

// ---------------------------------------------------------------------------
// Progress strip

PKProgressWidget::PKProgressWidget(QWidget* tableParent, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("PKProgressWidget"));
    setMaximumWidth(pkScaled(kPanelWidth, this));
    setFixedHeight(34);
    // The width the two bars share: an unscaled panel leaves 596 - 302 = 294 pixels, the rest
    // being for buttons, icons, scores and gaps.
    m_span = pkScaled(kPanelWidth, this) - kBarReserve;

    const auto makeButton = [this](const char* name, const char* text) {
        auto* button = new QPushButton(ids(text), this);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(90, 26);
        button->setMaximumWidth(59);
        button->setCursor(Qt::PointingHandCursor);
        button->setAttribute(Qt::WA_LayoutUsesWidgetRect);
        // A button takes its mouse presses itself, so they would not reach the strip's
        // mousePressEvent; the filter is what lets the strip raise clicked() for them too.
        button->installEventFilter(this);
        return button;
    };
    m_redButton = makeButton("PKRedTeamButton", "IDS_RED_TEAM_MEMBER");
    m_blueButton = makeButton("PKBlueTeamButton", "IDS_BLUE_TEAM_MEMBER");

    const auto makeLabel = [this](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(name));
        return label;
    };
    QLabel* redIcon = makeLabel("PKRedTeamIcon");
    QLabel* blueIcon = makeLabel("PKBlueTeamIcon");
    redIcon->setFixedSize(20, 20);
    blueIcon->setFixedSize(20, 20);
    m_redScoreLabel = makeLabel("PKRedScore");
    m_blueScoreLabel = makeLabel("PKBlueScore");
    for (QLabel* score : {m_redScoreLabel, m_blueScoreLabel}) {
        score->setText(QStringLiteral("0"));
        score->setMinimumWidth(26);
    }
    m_blueScoreLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* barBox = new QWidget(this);
    // The extra 4 pixels are the gap between the two bars, so their widths together can fill the
    // span.
    barBox->setMinimumWidth(m_span + 4);
    auto* bars = new QHBoxLayout(barBox);
    bars->setContentsMargins(0, 0, 0, 0);
    bars->setSpacing(4);
    m_redBar = new QFrame(barBox);
    m_redBar->setObjectName(QStringLiteral("PKRedTeamProgress"));
    m_blueBar = new QFrame(barBox);
    m_blueBar->setObjectName(QStringLiteral("PKBlueTeamProgress"));
    for (QFrame* bar : {m_redBar, m_blueBar}) {
        bar->setFixedHeight(12);
        bars->addWidget(bar);
    }
    // The layout sets the bars' geometry and would undo a width set directly, so the animations
    // drive the minimum width, which the layout respects.
    m_redAnimation = new QPropertyAnimation(m_redBar, "minimumWidth", this);
    m_blueAnimation = new QPropertyAnimation(m_blueBar, "minimumWidth", this);
    m_redAnimation->setDuration(kAnimationMs);
    m_blueAnimation->setDuration(kAnimationMs);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(2);
    layout->addWidget(m_redButton);
    layout->addSpacing(5);
    layout->addWidget(redIcon);
    layout->addSpacing(5);
    layout->addWidget(m_redScoreLabel);
    layout->addWidget(barBox);
    layout->addWidget(m_blueScoreLabel);
    layout->addSpacing(5);
    layout->addWidget(blueIcon);
    layout->addSpacing(5);
    layout->addWidget(m_blueButton);
    layout->addSpacing(2);

    // The arrows are in no layout, as they lie on top of the buttons; showEvent places them.
    m_redArrow = makeLabel("PKProgressWidgetListDropDown");
    m_blueArrow = makeLabel("PKProgressWidgetListDropDown");
    m_redArrow->setFixedSize(12, 7);
    m_blueArrow->setFixedSize(12, 7);

    // A child widget is clipped to its parent, so tables that hang below the 34 pixel strip need
    // the canvas as their parent.
    m_redTable = new PKGroupTableView(tableParent);
    m_blueTable = new PKGroupTableView(tableParent);
    m_redTable->hide();
    m_blueTable->hide();

    UserConfig* user = UserConfig::GetInstance();
    // With a group flag set the buttons are disabled and the arrows hidden, so the member tables
    // cannot be opened by a click.
    if (user && user->GetGroupFlag() != 0) {
        m_redButton->setEnabled(false);
        m_blueButton->setEnabled(false);
        m_redArrow->hide();
        m_blueArrow->hide();
    }
    connect(m_redButton, &QPushButton::clicked, this, [this] { onUserTableButtonClicked(0); });
    connect(m_blueButton, &QPushButton::clicked, this, [this] { onUserTableButtonClicked(1); });
    updateProgress();
}

PKProgressWidget::~PKProgressWidget()
{
    // The pointers are null when the canvas has deleted the tables first, and deleting null does
    // nothing.
    delete m_redTable.data();
    delete m_blueTable.data();
}

void PKProgressWidget::updateUI(const PKMetaSyncCmd& meta)
{
    if (meta.groups.size() != 2)
        VX_SOFT_ASSERT(!"PKProgressWidget::updateUI wrong group count");
    // A wrong count is reported above, yet with more than two groups the first two are still
    // shown; with fewer the strip keeps its former scores.
    if (meta.groups.size() > 1) {
        // Each setter restarts the bars. The first aims at a split with the former blue score, and
        // the second replaces that target at once with the right one.
        setRedScore(meta.groups.at(0).praise_count);
        setBlueScore(meta.groups.at(1).praise_count);
        m_redScoreLabel->setText(QString::number(m_redScore));
        m_blueScoreLabel->setText(QString::number(m_blueScore));
    }
}

void PKProgressWidget::updateTeamMessage(int group)
{
    // A negative team means no record has told it yet, so the buttons keep their neutral text. A
    // record without a team has 0xFF, which is 255 here and ends in the assertion below.
    if (group < 0)
        return;
    if (group >= 2) {
        VX_SOFT_ASSERT(!"PKProgressWidget::updateTeamMessage wrong group count");
        return;
    }
    const bool red = group == 0;
    m_redButton->setText(ids(red ? "IDS_OUR_SIDE" : "IDS_OTHER_SIDE") + ids("IDS_RED_TEAM"));
    m_blueButton->setText(ids(red ? "IDS_OTHER_SIDE" : "IDS_OUR_SIDE") + ids("IDS_BLUE_TEAM"));
}

void PKProgressWidget::updateProgress()
{
    const int span = m_span;
    // With a span of 294 the least share is int(8.82) = 8. Scores 3 and 1 give red int(0.75 * 294)
    // = 220 and blue 74; 0 and 5 would give red nothing, so it is raised to 8 and blue gets 286.
    const int least = int(span * 0.03);
    int red = span / 2;
    // Equal scores split the span in half, 147 each for 294, which also keeps 0 against 0 away
    // from a division by zero.
    if (m_redScore != m_blueScore) {
        const float share = float(m_redScore) / float(m_redScore + m_blueScore);
        red = int(share * float(span));
        if (red < least)
            red = least;
        // Either side keeps at least its least share.
        if (red > span - least)
            red = span - least;
    }
    const int blue = span - red;
    m_redAnimation->stop();
    // Starting from the width on screen lets a bar that was still moving go on from where it is
    // instead of jumping.
    m_redAnimation->setStartValue(m_redBar->width());
    m_redAnimation->setEndValue(red);
    m_redAnimation->start();
    m_blueAnimation->stop();
    m_blueAnimation->setStartValue(m_blueBar->width());
    m_blueAnimation->setEndValue(blue);
    m_blueAnimation->start();
}

void PKProgressWidget::setRedScore(int score)
{
    m_redScore = score;
    updateProgress();
}

void PKProgressWidget::setBlueScore(int score)
{
    m_blueScore = score;
    updateProgress();
}

void PKProgressWidget::onUserTableButtonClicked(int group)
{
    PKGroupTableView* table = group == 0 ? m_redTable.data() : m_blueTable.data();
    QPushButton* button = group == 0 ? m_redButton : m_blueButton;
    QLabel* arrow = group == 0 ? m_redArrow : m_blueArrow;
    if (!table)
        return;
    if (table->isVisible()) {
        table->hide();
        arrow->setObjectName(QStringLiteral("PKProgressWidgetListDropDown"));
    } else {
        QWidget* canvas = table->parentWidget();
        // mapTo needs the target to be an ancestor of the button, so that is checked first;
        // otherwise the button's position within the strip is used.
        const QPoint at = canvas && canvas->isAncestorOf(button) ? button->mapTo(canvas, QPoint(0, 0)) : button->pos();
        // Centres the table under the button with a gap of 10: for a button 60 wide the 130 wide
        // table starts 30 - 65 = -35 from the button's left edge.
        table->move(at + QPoint(button->width() / 2 - table->width() / 2, button->height() + 10));
        table->show();
        // Brings the table above the other children of the canvas, the panel included.
        table->raise();
        arrow->setObjectName(QStringLiteral("PKProgressWidgetListDropUp"));
    }
    repolish(arrow);
}

bool PKProgressWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && (watched == m_redButton || watched == m_blueButton))
        emit clicked();
    // The press is passed on, so the button still gets its click and toggles the table.
    return QFrame::eventFilter(watched, event);
}

void PKProgressWidget::mousePressEvent(QMouseEvent* event)
{
    emit clicked();
    QFrame::mousePressEvent(event);
}

void PKProgressWidget::showEvent(QShowEvent* event)
{
    // Placed on show because the layout has given the buttons their positions by then; in the
    // constructor they have none yet.
    QFrame::showEvent(event);
    const int y = height() / 2 - m_redArrow->height() / 2;
    m_redArrow->move(m_redButton->x() + 3, y);
    // Both buttons are made with the same size, so the red one's width serves here too. The 12
    // pixel arrow ends 4 pixels before the blue button's right edge.
    m_blueArrow->move(m_blueButton->x() + m_redButton->width() - 16, y);
    m_redArrow->raise();
    m_blueArrow->raise();
}

void PKProgressWidget::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // Hiding the strip does not hide the tables, since they belong to the canvas; without this an
    // open table would stay there alone.
    if (m_redTable)
        m_redTable->hide();
    if (m_blueTable)
        m_blueTable->hide();
}

// ---------------------------------------------------------------------------
// Panel

int& PKMainWidget::slideMs()
{
    // Handing out a reference to the static lets a caller change the duration for later slides of
    // the whole process.
    static int ms = 150;
    return ms;
}

PKMainWidget::PKMainWidget(QWidget* canvas) : QFrame(canvas)
{
    setObjectName(QStringLiteral("PKMainWidget"));
    setFixedWidth(pkScaled(kPanelWidth, this));
    // The canvas is passed on as the parent of the member tables, while the strip itself belongs
    // to the panel.
    m_progress = new PKProgressWidget(canvas, this);
    m_toggle = new QPushButton(this);
    m_toggle->setFixedSize(48, 24);
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setObjectName(QStringLiteral("PKMainWidgetToggleInButton"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_progress, 0, Qt::AlignHCenter);
    layout->addWidget(m_toggle, 0, Qt::AlignHCenter);
    adjustSize();
    connect(m_toggle, &QPushButton::clicked, this, &PKMainWidget::onToggleBtnClicked);
    connect(m_progress, &PKProgressWidget::clicked, this, &PKMainWidget::clicked);
}

void PKMainWidget::onToggleBtnClicked()
{
    // Resting places are 5 when the panel is down and the negative strip height when it is up, so
    // the sign of y tells which way to slide.
    if (y() < 0)
        toggleOut();
    else
        toggleIn();
}

void PKMainWidget::slideTo(int y, const char* finished)
{
    auto* slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(slideMs());
    slide->setEasingCurve(QEasingCurve::OutQuad);
    slide->setStartValue(pos());
    // Only y changes; x is taken at the start of the slide, so the panel moves straight up or
    // down.
    slide->setEndValue(QPoint(x(), y));
    // The slot comes in as a SLOT() string, hence the string form of connect; it must name a slot
    // of this class.
    connect(slide, SIGNAL(finished()), this, finished);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

// Moves the panel up by the strip's 34 pixels, so the strip leaves the canvas while the toggle
// button under it stays within reach.
void PKMainWidget::toggleIn() { slideTo(-m_progress->height(), SLOT(onToggleInFinished())); }

void PKMainWidget::onToggleInFinished()
{
    // The name changes when the slide is over, so the button shows the opposite action once the
    // panel has arrived.
    m_toggle->setObjectName(QStringLiteral("PKMainWidgetToggleOutButton"));
    repolish(m_toggle);
    emit signalOnToggleIn();
}

void PKMainWidget::toggleOut() { slideTo(5, SLOT(onToggleOutFinished())); }

void PKMainWidget::onToggleOutFinished()
{
    m_toggle->setObjectName(QStringLiteral("PKMainWidgetToggleInButton"));
    repolish(m_toggle);
    emit signalOnToggleOut();
}

void PKMainWidget::onNewPackageAdded(const PKKVPackage& package)
{
    QVector<PKUserInfo> red;
    QVector<PKUserInfo> blue;
    // Members with a team other than 0 or 1, such as 0xFF for none, go into neither table.
    for (const PKUserInfo& user : package.users) {
        if (user.group == 0)
            red.append(user);
        else if (user.group == 1)
            blue.append(user);
    }
    if (!red.isEmpty() && m_progress->redTable())
        m_progress->redTable()->addUsers(red);
    if (!blue.isEmpty() && m_progress->blueTable())
        m_progress->blueTable()->addUsers(blue);
}

void PKMainWidget::onUserInfoUpdated(const PKUserInfo& record)
{
    // The record's own team picks the table, and a record without a team is dropped.
    PKGroupTableView* table = record.group == 0   ? m_progress->redTable()
                              : record.group == 1 ? m_progress->blueTable()
                                                  : nullptr;
    if (table)
        table->updateUser(record);
}

// ---------------------------------------------------------------------------
// Result card

int& PKResultWidget::lifetimeMs()
{
    // A reference to the static, so the time the card stays can be changed for cards shown later.
    static int ms = 3000;
    return ms;
}

PKResultWidget::PKResultWidget(int result, int redScore, int blueScore, QWidget* parent) : MaskLayerWidget(parent)
{
    // Makes close(), called by the timer in showEvent, delete the card as well.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("PKResultWidget"));
    setFixedSize(kWidth, kHeight);
    m_image = new QLabel(this);
    // Codes other than 0 and 1 count as a tie, matching the 2 that PKObject::finish passes.
    m_image->setObjectName(result == 0   ? QStringLiteral("PKResultRedTeamVictory")
                           : result == 1 ? QStringLiteral("PKResultBlueTeamVictory")
                                         : QStringLiteral("PKResultTied"));
    m_image->setFixedSize(kWidth, kHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_image);

    // The texts are placed by hand at fixed points over the picture. They are created after
    // m_image, and later siblings are stacked on top, so the picture does not cover them.
    const auto scoreLabel = [this](const QString& text, const QPoint& at) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("PKResultScore"));
        label->adjustSize();
        label->move(at);
        return label;
    };
    // The line about cards appears only where the course lets scores be given; the two score
    // numbers are shown in any case.
    if (mayGiveScore()) {
        QLabel* message = nullptr;
        if (result == 0 || result == 1) {
            message = scoreLabel(ids(result == 0 ? "IDS_RED_TEAM" : "IDS_BLUE_TEAM") + ids("IDS_EVERYONE_GET_ON_CARD"),
                                 QPoint(137, 202));
        } else {
            message = scoreLabel(ids("IDS_NOBODY_GET_CARD"), QPoint(151, 211));
        }
        message->setMinimumWidth(186);
    }
    scoreLabel(QString::number(redScore), QPoint(180, 162));
    scoreLabel(QString::number(blueScore), QPoint(252, 162));
}

void PKResultWidget::showEvent(QShowEvent* event)
{
    MaskLayerWidget::showEvent(event);
    QPointer<PKResultWidget> self(this);
    // With the card as the timer's context the callback is dropped if the card is deleted early.
    // The signal goes out before close(), while the card still exists for its receivers.
    QTimer::singleShot(lifetimeMs(), this, [self] {
        if (!self)
            return;
        emit self->resultTimeout();
        self->close();
    });
    raise();
}

} // namespace VX
