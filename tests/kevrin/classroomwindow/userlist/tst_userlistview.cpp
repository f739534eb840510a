// The in-room member list view over the in-process room: the initial fill, the rules of the
// local member's role, the click guard, hover and cursor, the group popup and the painting.

#include "userlisttestsupport.h"

#include "kevrin/classroomwindow/userlist/filtergrouplistwidget.h"
#include "kevrin/classroomwindow/userlist/userlistheaderview.h"
#include "kevrin/classroomwindow/userlist/userlistitemdelegate.h"
#include "kevrin/classroomwindow/userlist/userlisttable.h"
#include "kevrin/classroomwindow/userlist/userlistview.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

#include <memory>

using VX::UserListItemModel;
using VX::UserListView;
using UserListTest::Room;
using UserListTest::rowOf;
using UserListTest::rowUids;

namespace {

constexpr quint32 kS = OrvixSdk::IDENTITY_STUDENT;
constexpr quint32 kA = OrvixSdk::IDENTITY_ASSISTANT;
constexpr quint32 kT = OrvixSdk::IDENTITY_TEACHER;
constexpr quint32 kO = OrvixSdk::IDENTITY_OBSERVER;

void moveTo(QWidget* surface, const QPoint& pos)
{
    QMouseEvent move(QEvent::MouseMove, pos, surface->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(surface, &move);
}

void leave(QWidget* surface)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(surface, &event);
}

QPoint cellCentre(VX::UserListTable* table, int row, int column)
{
    return table->visualRect(table->model()->index(row, column)).center();
}

} // namespace

class TestUserListView : public QObject {
    Q_OBJECT

    std::unique_ptr<Room> m_room;
    std::unique_ptr<UserListView> m_view;

    UserListView* makeView()
    {
        m_view = std::make_unique<UserListView>();
        m_view->resize(900, 400);
        m_view->show();
        m_view->table()->clickGuard().setInterval(400);
        return m_view.get();
    }

    // A group course: the teacher-side course flag and the signed-in user's flag.
    static void groupCourse(bool on)
    {
        PCourseManager::getInstance()->setHaveGroupFlag(on ? 1 : 0);
        VX::UserConfig::GetInstance()->SetGroupFlag(on ? 1 : 0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(CameraTest::loadTexts());
        QVERIFY(ModelTest::startModel());
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13900000040")));
    }

    void cleanupTestCase()
    {
        VX::UserConfig::DestroyInstance();
        ModelTest::stopModel();
    }

    void cleanup()
    {
        m_view.reset();
        m_room.reset();
        groupCourse(false);
    }

    // The list starts with the members already in the room, later ones arrive as events.
    void initialFillFromTheRoom()
    {
        m_room = std::make_unique<Room>();
        QVERIFY(m_room->enter(100, kT));
        QVERIFY(m_room->join(301, kS, QStringLiteral("Amy"), 1, QStringLiteral("A")));
        QVERIFY(m_room->join(302, kA, QStringLiteral("Pat")));
        QVERIFY(m_room->join(303, kS, QStringLiteral("Ben"), 2, QStringLiteral("B")));
        UserListView* view = makeView();
        // The teacher's own record is not a row; assistants come first.
        QCOMPARE(rowUids(*view->model()), (QList<uint>{302, 301, 303}));
        QVERIFY(view->table()->isOperable());
        QVERIFY(view->model()->isTeacherSide());
        QVERIFY(view->model()->groupFilter().isEmpty());
        QVERIFY(view->table()->isColumnHidden(0)); // no groups in this course

        QVERIFY(m_room->join(304, kS, QStringLiteral("Cat")));
        QTRY_COMPARE(rowUids(*view->model()), (QList<uint>{302, 301, 303, 304}));
        QVERIFY(m_room->roomSets(304, OrvixSdk::USER_STATE_STAGE, true));
        QTRY_VERIFY(view->model()->rows().at(rowOf(*view->model(), 304)).state_bits & OrvixSdk::USER_STATE_STAGE);
        m_room->driver().leave(301);
        QTRY_COMPARE(rowOf(*view->model(), 301), -1);
    }

    void localRole_data()
    {
        QTest::addColumn<quint32>("identity");
        QTest::addColumn<bool>("group");
        QTest::addColumn<QList<uint>>("rows");
        QTest::addColumn<bool>("teacherSide");
        QTest::addColumn<bool>("groupColumnHidden");
        // Members: assistant 402, student 401 in group A, student 403 in group B.
        // A local assistant or student is a row too; in a group course the local member is in A.
        QTest::newRow("teacher") << kT << false << QList<uint>{402, 401, 403} << true << true;
        QTest::newRow("assistant, group course") << kA << true << QList<uint>{402, 500, 401, 403} << true << false;
        QTest::newRow("student of group A") << kS << true << QList<uint>{402, 500, 401} << false << false;
        QTest::newRow("observer, group course") << kO << true << QList<uint>{} << false << false;
        QTest::newRow("observer, no groups") << kO << false << QList<uint>{402, 401, 403} << false << true;
    }

    void localRole()
    {
        QFETCH(quint32, identity);
        QFETCH(bool, group);
        QFETCH(QList<uint>, rows);
        QFETCH(bool, teacherSide);
        QFETCH(bool, groupColumnHidden);
        groupCourse(group);
        m_room = std::make_unique<Room>();
        QVERIFY(m_room->enter(500, identity, group ? 1 : 0, group ? "A" : ""));
        QVERIFY(m_room->join(401, kS, QStringLiteral("Amy"), 1, QStringLiteral("A")));
        QVERIFY(m_room->join(402, kA, QStringLiteral("Pat")));
        QVERIFY(m_room->join(403, kS, QStringLiteral("Ben"), 2, QStringLiteral("B")));
        UserListView* view = makeView();
        QCOMPARE(rowUids(*view->model()), rows);
        QCOMPARE(view->model()->isTeacherSide(), teacherSide);
        QCOMPARE(view->table()->isColumnHidden(0), groupColumnHidden);
        QCOMPARE(view->table()->isOperable(), identity == kT);
        QCOMPARE(view->header()->filterPicture().isEmpty(), !teacherSide);

        // Later members follow the same rules.
        QVERIFY(m_room->join(404, kS, QStringLiteral("Dan"), 2, QStringLiteral("B")));
        QVERIFY(m_room->join(405, kS, QStringLiteral("Eve"), 1, QStringLiteral("A")));
        ModelTest::settle();
        const QList<uint> now = rowUids(*view->model());
        if (identity == kO && group) {
            QVERIFY(now.isEmpty());
        } else {
            QVERIFY(now.contains(405));
            QCOMPARE(now.contains(404), identity != kS);
        }
        // A student's header still opens the popup with a left click.
        if (identity == kS) {
            QSignalSpy clicked(view->header(), &VX::UserListHeaderView::filterClicked);
            QTest::mouseClick(view->header()->viewport(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(view->header()->sectionViewportPosition(0) + 5, 10));
            QCOMPARE(clicked.count(), 1);
            QVERIFY(view->filterPopup());
            view->filterPopup()->close();
        }
    }

    // A click while the guard runs is dropped; once it ran out the next one is carried out.
    void clickGuard()
    {
        m_room = std::make_unique<Room>();
        QVERIFY(m_room->enter(100, kT));
        CameraTest::seatCourse(7);
        QVERIFY(m_room->join(601, kS, QStringLiteral("Amy")));
        QVERIFY(m_room->join(602, kS, QStringLiteral("Ben")));
        QCOMPARE(m_room->roomBits(601) & OrvixSdk::USER_STATE_STAGE, 0u);
        UserListView* view = makeView();
        VX::UserListTable* table = view->table();
        auto stageCell = [&](uint uid) { return view->model()->index(rowOf(*view->model(), uid), 2); };

        table->OnItemClicked(stageCell(601));
        QVERIFY(table->clickGuard().isActive());
        table->OnItemClicked(stageCell(602)); // well within the guard
        QTRY_VERIFY_WITH_TIMEOUT(m_room->roomBits(601) & OrvixSdk::USER_STATE_STAGE, 15000);
        ModelTest::settle();
        QCOMPARE(m_room->roomBits(602) & OrvixSdk::USER_STATE_STAGE, 0u);

        QTRY_VERIFY(!table->clickGuard().isActive());
        table->OnItemClicked(stageCell(602));
        QTRY_VERIFY_WITH_TIMEOUT(m_room->roomBits(602) & OrvixSdk::USER_STATE_STAGE, 15000);

        // Not operable: nothing, and no guard.
        QTRY_VERIFY(!table->clickGuard().isActive());
        table->setOperable(false);
        table->OnItemClicked(stageCell(601));
        QVERIFY(!table->clickGuard().isActive());
        ModelTest::settle();
        QVERIFY(m_room->roomBits(601) & OrvixSdk::USER_STATE_STAGE);
        // A cell that does not react starts no guard either.
        table->setOperable(true);
        table->OnItemClicked(view->model()->index(0, 0));
        QVERIFY(!table->clickGuard().isActive());
    }

    void hoverAndCursor()
    {
        m_room = std::make_unique<Room>();
        QVERIFY(m_room->enter(100, kT));
        QVERIFY(m_room->join(701, kS, QStringLiteral("Amy")));
        UserListView* view = makeView();
        VX::UserListTable* table = view->table();
        QWidget* surface = table->viewport();
        VX::UserListItemDelegate* delegate = table->itemDelegate();
        const QModelIndex stage = table->model()->index(0, 2);

        moveTo(surface, cellCentre(table, 0, 2));
        QCOMPARE(surface->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(delegate->hoveredIndex(), stage);
        // Onto a cell that does not react: the arrow, the hover stays where it was.
        moveTo(surface, cellCentre(table, 0, 5));
        QCOMPARE(surface->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(delegate->hoveredIndex(), stage);
        moveTo(surface, cellCentre(table, 0, 7));
        QCOMPARE(delegate->hoveredIndex(), table->model()->index(0, 7));
        moveTo(surface, cellCentre(table, 0, 1));
        QCOMPARE(surface->cursor().shape(), Qt::ArrowCursor);
        leave(surface);
        QVERIFY(!delegate->hoveredIndex().isValid());

        table->setOperable(false);
        moveTo(surface, cellCentre(table, 0, 2));
        QCOMPARE(surface->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(!delegate->hoveredIndex().isValid());
        QVERIFY(!table->hasMouseTracking());
    }

    // The popup lists each group once, in the order of their first student, and marks the
    // current filter; no choice removes the filter.
    void groupPopup()
    {
        groupCourse(true);
        m_room = std::make_unique<Room>();
        QVERIFY(m_room->enter(100, kT));
        QVERIFY(m_room->join(801, kS, QStringLiteral("Amy"), 2, QStringLiteral("B")));
        QVERIFY(m_room->join(802, kS, QStringLiteral("Ben"), 1, QStringLiteral("A")));
        QVERIFY(m_room->join(803, kS, QStringLiteral("Cat"), 2, QStringLiteral("B")));
        QVERIFY(m_room->join(804, kA, QStringLiteral("Pat"), 3, QStringLiteral("C")));
        QVERIFY(m_room->join(805, kS, QStringLiteral("Dan")));
        UserListView* view = makeView();
        view->model()->SetGroupFilter({QStringLiteral("A")});

        view->onFilterClicked(0);
        VX::FilterGroupListWidget* popup = view->filterPopup();
        QVERIFY(popup);
        QStringList texts;
        QList<bool> checked;
        for (int i = 1; popup->row(i); ++i) {
            texts << popup->row(i)->data().text;
            checked << popup->row(i)->isChecked();
        }
        QCOMPARE(texts, (QStringList{"B", "A"}));
        QCOMPARE(checked, (QList<bool>{false, true}));

        // Choosing B through the popup's own buttons.
        popup->row(1)->setChecked(true);
        popup->row(2)->setChecked(false);
        popup->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        QCOMPARE(view->model()->groupFilter(), QStringList{"B"});
        QCOMPARE(rowUids(*view->model()), (QList<uint>{804, 801, 803}));

        // A second popup replaces the first; confirming nothing removes the filter.
        view->onFilterClicked(0);
        QPointer<VX::FilterGroupListWidget> first = view->filterPopup();
        view->onFilterClicked(0);
        QVERIFY(first.isNull());
        view->onFilterGroupSelectFinished(QVariant(), {});
        QVERIFY(view->model()->groupFilter().isEmpty());
        QCOMPARE(view->model()->rowCount(), 5);
    }

    // Pictures: the badge of an assistant, dashes where a state does not apply, the state
    // pictures, and the hover picture.
    void painting()
    {
        m_room = std::make_unique<Room>();
        QVERIFY(m_room->enter(100, kT));
        QVERIFY(m_room->join(901, kS, QStringLiteral("Amy"), 0, QString(), OrvixSdk::USER_STATE_STAGE));
        QVERIFY(m_room->join(902, kS, QStringLiteral("Ben")));
        UserListView* view = makeView();
        view->table()->setColumnHidden(0, false);
        const int helper = rowOf(*view->model(), Room::kHelper);
        const int onStage = rowOf(*view->model(), 901);
        const int offStage = rowOf(*view->model(), 902);
        QCOMPARE(helper, 0);
        QTRY_VERIFY(view->model()->rows().at(onStage).state_bits & OrvixSdk::USER_STATE_STAGE);
        QCoreApplication::processEvents();
        VX::UserListTable* table = view->table();
        auto cell = [table](int row, int column) { return table->visualRect(table->model()->index(row, column)); };
        const QImage image = table->viewport()->grab().toImage();
        const QColor badge(QStringLiteral("#FF9C63"));
        const QColor dash(QStringLiteral("#BDBDBD"));

        // The badge follows the assistant's name only.
        QVERIFY(UserListTest::countColour(image, cell(helper, 1), badge) > 200);
        QCOMPARE(UserListTest::countColour(image, cell(onStage, 1), badge), 0);
        // The dash: assistant's chat and move-out, off-stage student's authorise and microphone.
        for (const QRect& r : {cell(helper, 5), cell(helper, 7), cell(offStage, 3), cell(offStage, 4)}) {
            const QPoint mid(r.left() + r.width() / 2, r.top() + (r.height() - 2) / 2);
            QVERIFY(UserListTest::near(image.pixel(mid), dash, 2));
            QVERIFY(!UserListTest::near(image.pixel(mid + QPoint(0, 6)), dash, 20));
            QVERIFY(UserListTest::countColour(image, r, dash) >= 28);
        }
        // Pictures, read on their disc away from the glyph.
        auto discPixel = [&image](const QRect& r) {
            return image.pixel(r.left() + (r.width() - 20) / 2 + 3, r.top() + (r.height() - 20) / 2 + 10);
        };
        QVERIFY(UserListTest::near(discPixel(cell(onStage, 2)), QColor("#55C567")));   // on stage
        QVERIFY(UserListTest::near(discPixel(cell(offStage, 2)), QColor("#BDBDBD")));  // off stage
        QVERIFY(UserListTest::near(discPixel(cell(onStage, 3)), QColor("#BDBDBD")));   // not authorised
        QVERIFY(UserListTest::near(discPixel(cell(onStage, 7)), QColor("#F25C54")));   // move out
        QVERIFY(UserListTest::near(discPixel(cell(offStage, 5)), QColor("#55C567")));  // may chat

        // Hovered, the move-out picture darkens.
        moveTo(table->viewport(), cell(onStage, 7).center());
        QCoreApplication::processEvents();
        const QImage hovered = table->viewport()->grab().toImage();
        QVERIFY(UserListTest::near(hovered.pixel(cell(onStage, 7).left() + (cell(onStage, 7).width() - 20) / 2 + 3,
                                                 cell(onStage, 7).top() + (cell(onStage, 7).height() - 20) / 2 + 10),
                                   QColor("#D03F38")));
    }
};

QTEST_MAIN(TestUserListView)
#include "tst_userlistview.moc"
