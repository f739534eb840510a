// Board objects made by hand on a real board view: shapes drawn with the tool, a text typed,
// a sticker placed as the recogniser places one, a picture uploaded; then moved, resized,
// turned and removed with the mouse and keys. What the board stored in the in-process room,
// applied to a fresh board, rebuilds every object; and a picture of each kind with its box.

#include "httpserver.h"
#include "objecttestsupport.h"
#include "testenvironment.h"

#include "base/boardpalette.h"
#include "base/locale.h"
#include "kevrin/classroomwindow/board/boardtoolbar.h"
#include "kevrin/classroomwindow/board/handler/boardeventhandler.h"
#include "kevrin/classroomwindow/board/object/boardboxshapeobject.h"
#include "kevrin/classroomwindow/board/object/boardrectangularboundingbox.h"
#include "kevrin/classroomwindow/board/object/boardstickerobject.h"
#include "kevrin/classroomwindow/board/object/boardtextobject.h"
#include "kevrin/classroomwindow/board/object/dynamic/picture/boardpictureobject.h"
#include "kevrin/classroomwindow/board/style/boardstyle.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVariantMap>

#include <cmath>
#include <memory>

using ObjectTest::Board;
using ObjectTest::halves;
using ObjectTest::kLocal;
using ObjectTest::kOther;
using VX::BoardScene;
using VX::BoardStandardObject;
using VX::Test::HttpScript;
using VX::Test::HttpServer;

namespace {

// The objects of one board by the names the test gives them.
using Made = QMap<QString, QPointer<BoardStandardObject>>;

// What a member sees of an object: its kind, where it is, its style and content.
QVariantMap describe(BoardStandardObject* object)
{
    QVariantMap seen;
    seen.insert(QStringLiteral("class"), QString::fromLatin1(object->metaObject()->className()));
    seen.insert(QStringLiteral("rect"), object->mapRectToScene(object->objectRect()));
    seen.insert(QStringLiteral("creator"), object->creatorId());
    if (auto* shape = qobject_cast<VX::BoardShapeObject*>(object)) {
        seen.insert(QStringLiteral("kind"), shape->shapeType());
        seen.insert(QStringLiteral("width"), shape->penWidth());
        seen.insert(QStringLiteral("style"), shape->lineStyle());
        seen.insert(QStringLiteral("color"), shape->penColor());
        QVariantList points;
        for (const QPointF& point : shape->points())
            points << point;
        seen.insert(QStringLiteral("points"), points);
    } else if (auto* text = qobject_cast<VX::BoardTextObject*>(object)) {
        seen.insert(QStringLiteral("text"), text->text());
        seen.insert(QStringLiteral("color"), text->textColor());
        seen.insert(QStringLiteral("size"), text->pixelSize());
        seen.insert(QStringLiteral("position"), text->position());
    } else if (auto* sticker = qobject_cast<VX::BoardStickerObject*>(object)) {
        seen.insert(QStringLiteral("kind"), sticker->stickerKind());
        seen.insert(QStringLiteral("color"), sticker->stickerColor());
        seen.insert(QStringLiteral("size"), sticker->stickerSize());
        seen.insert(QStringLiteral("position"), sticker->position());
    } else if (auto* picture = qobject_cast<VX::BoardPictureObject*>(object)) {
        seen.insert(QStringLiteral("url"), picture->pictureUrl());
        seen.insert(QStringLiteral("rotation"), picture->rotation());
        seen.insert(QStringLiteral("size"), picture->pictureSceneSize());
        seen.insert(QStringLiteral("position"), picture->position());
    }
    return seen;
}

// Positions travel in tenths of a unit: a rebuilt value may differ by that rounding.
bool near(const QVariant& a, const QVariant& b)
{
    constexpr double slack = 0.15;
    const auto close = [](double x, double y) { return std::abs(x - y) <= slack; };
    switch (a.userType()) {
    case QMetaType::QPointF:
        return close(a.toPointF().x(), b.toPointF().x()) && close(a.toPointF().y(), b.toPointF().y());
    case QMetaType::QSizeF:
        return close(a.toSizeF().width(), b.toSizeF().width()) && close(a.toSizeF().height(), b.toSizeF().height());
    case QMetaType::QRectF:
        return near(a.toRectF().topLeft(), b.toRectF().topLeft()) && near(a.toRectF().size(), b.toRectF().size());
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size())
            return false;
        for (int i = 0; i < x.size(); ++i) {
            if (!near(x.at(i), y.at(i)))
                return false;
        }
        return true;
    }
    default:
        return a == b;
    }
}

QString shown(const QVariant& value)
{
    QString text;
    QDebug(&text) << value;
    return text;
}

// The first difference between two descriptions, empty when they agree.
QString difference(const QVariantMap& expected, const QVariantMap& actual)
{
    if (expected.keys() != actual.keys())
        return QStringLiteral("fields %1 against %2")
            .arg(expected.keys().join(QLatin1Char(',')), actual.keys().join(QLatin1Char(',')));
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        if (!near(it.value(), actual.value(it.key())))
            return QStringLiteral("%1: %2 against %3")
                .arg(it.key(), shown(it.value()), shown(actual.value(it.key())));
    }
    return QString();
}

// The object records a member of the room saw stored, the last one per key; a deleted key
// maps to no record.
QMap<quint32, std::shared_ptr<VX::BoardSyncEvent>> storedRecords(const QList<OrvixSdk::RoomEvent>& events)
{
    QMap<quint32, std::shared_ptr<VX::BoardSyncEvent>> stored;
    for (const OrvixSdk::RoomEvent& event : events) {
        std::shared_ptr<VX::BoardSyncEvent> record;
        if (event.a == OrvixSdk::KV_OPERATION_SET)
            record = std::dynamic_pointer_cast<VX::BoardSyncEvent>(VX::parseSyncCmd(QByteArray::fromStdString(event.bytes)));
        stored.insert(quint32(event.b), record);
    }
    return stored;
}

// A scene point inside the box handle's square.
QPointF handlePoint(BoardStandardObject* object, int handle)
{
    auto* box = qobject_cast<VX::BoardRectangularBoundingBox*>(object->boundingBox());
    if (!box)
        return QPointF();
    const QRectF inner = box->innerRect();
    const QPointF corners[] = {inner.topLeft(), inner.topRight(), inner.bottomLeft(), inner.bottomRight()};
    return box->mapToScene(corners[handle]);
}

} // namespace

class TestBoardObjectSync : public QObject {
    Q_OBJECT
private:
    HttpServer m_server;
    QTemporaryDir m_dir;
    QMetaObject::Connection m_stacking;
    // The ids of the objects made, also of those removed since.
    QMap<QString, quint16> m_ids;

    QString cacheFolder() const { return VX::UserConfig::GetInstance()->GetCoursewareDir(); }
    void clearCache()
    {
        QDir(cacheFolder()).removeRecursively();
        QDir().mkpath(cacheFolder());
    }

    // Everything made, changed and removed by hand; the names of what is left.
    bool buildByHand(Board& board, Made& made)
    {
        QPointer<BoardStandardObject> latest;
        connect(board.scene(), &BoardScene::elementAdded, &board.view(),
                [&latest](BoardStandardObject* object) { latest = object; });

        // Six shapes with the shape tool, each in its own style.
        struct Stroke {
            const char* name;
            int kind;
            int width;
            int lineStyle;
            VX::BoardColor color;
            QPointF from;
            QPointF to;
        };
        const Stroke strokes[] = {
            {"line", 1, 4, 1, VX::BoardColorRed, QPointF(100, 100), QPointF(300, 180)},
            {"arrow", 2, 8, 1, VX::BoardColorBlue, QPointF(600, 220), QPointF(400, 100)},
            {"circle", 3, 2, 2, VX::BoardColorGreen, QPointF(700, 100), QPointF(900, 250)},
            {"rectangle", 4, 14, 2, VX::BoardColorPurple, QPointF(1000, 100), QPointF(1250, 260)},
            {"triangle", 5, 4, 1, VX::BoardColorCharcoal, QPointF(1350, 100), QPointF(1550, 300)},
            {"diamond", 6, 8, 2, VX::BoardColorPink, QPointF(100, 400), QPointF(300, 600)},
        };
        board.setTool(BoardScene::ToolShape);
        for (const Stroke& stroke : strokes) {
            VX::BoardShapeObject::setDefaultShapeType(stroke.kind);
            VX::BoardShapeStyle& style = VX::BoardShapeObject::toolStyle();
            style.width = stroke.width;
            style.lineStyle = stroke.lineStyle;
            style.color = VX::castToColor(stroke.color);
            latest = nullptr;
            board.drag(stroke.from, stroke.to);
            if (!latest)
                return false;
            made.insert(QLatin1String(stroke.name), latest);
        }

        // A text typed with the text tool, confirmed by the next press of the tool.
        board.setTool(BoardScene::ToolText);
        latest = nullptr;
        board.click(QPointF(400, 850));
        if (!latest)
            return false;
        made.insert(QStringLiteral("text"), latest);
        board.type(QStringLiteral("Board objects travel"));
        board.click(QPointF(1800, 1000));

        // A heart where the recogniser would put one: over the stroke's bounds.
        auto* heart = new VX::BoardStickerObject(2, VX::castToColor(VX::BoardColorGreen), board.layer());
        heart->setObjectId(quint16(VX::BoardGlobalData::getInstance()->nextObjectId()));
        heart->setCreatorId(kLocal);
        heart->setPosition(QPointF(1500, 700));
        heart->setSize(QSizeF(150, 120));
        board.scene()->addRecognizedObject(heart);
        made.insert(QStringLiteral("sticker"), heart);

        // A member's own picture: shown at once, announced when its upload has an address.
        const QString path = m_dir.filePath(QStringLiteral("own.png"));
        if (!halves(400, 300).save(path))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        m_server.setReply("/uploaded/own.png", HttpScript::text(200, file.readAll()));
        const int upload = board.view().addPicture(path);
        auto* picture = qobject_cast<VX::BoardPictureObject*>(latest.data());
        if (upload <= 0 || !picture || !picture->toolBar())
            return false;
        made.insert(QStringLiteral("picture"), picture);
        board.view().notifyUploadSucceeded(upload, m_server.url(QStringLiteral("/uploaded/own.png")));
        // Turned a quarter by its button.
        auto* turn = picture->toolBar()->frame()->findChild<QPushButton*>(QStringLiteral("RotateButton"));
        if (!turn)
            return false;
        QTest::mouseClick(turn, Qt::LeftButton);
        if (picture->rotation() != 90)
            return false;

        // In the select tool: the rectangle moved by its outline, the circle resized at a
        // corner, the triangle picked and deleted.
        board.setTool(BoardScene::ToolSelect);
        board.drag(QPointF(1000, 180), QPointF(1200, 200));
        BoardStandardObject* circle = made.value(QStringLiteral("circle"));
        board.click(QPointF(700, 175));
        if (!circle->isSelected() || !circle->boundingBox()->handlesShown())
            return false;
        const QPointF corner = handlePoint(circle, 3);
        board.drag(corner, corner + QPointF(60, 20));
        for (auto it = made.constBegin(); it != made.constEnd(); ++it)
            m_ids.insert(it.key(), it.value()->getObjectId());
        board.click(QPointF(1450, 300));
        if (!made.value(QStringLiteral("triangle"))->isSelected())
            return false;
        board.key(Qt::Key_Delete);
        return !made.value(QStringLiteral("triangle"))->scene();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(ObjectTest::start("board-object-sync-user"));
        QVERIFY(m_server.start());
        VX::GlobalNetworkManager::instance()->startThread();
        // What the classroom window does with granted stacking values.
        m_stacking = connect(VX::ZoneFrameWrapper::getInstance(), &VX::ZoneFrameWrapper::signal_on_atomic_id_notify,
                             this, [](uint type, uint base, uint) {
                                 if (type != OrvixSdk::ATOMIC_ID_OBJECT_BLOCK)
                                     VX::BoardGlobalData::getInstance()->applyZOrder(int(base));
                             });
    }
    void cleanupTestCase()
    {
        disconnect(m_stacking);
        VX::GlobalNetworkManager::instance()->exitThread();
        m_server.stop();
        ObjectTest::stop();
    }
    void init() { clearCache(); }

    void rebuiltOnAFreshBoard()
    {
        Board board;
        QVERIFY(board.ready());
        Made made;
        QVERIFY(buildByHand(board, made));
        for (const QPointer<BoardStandardObject>& object : qAsConst(made)) {
            if (object && object->scene())
                QTRY_VERIFY(object->zOrder() != -1);
        }
        ModelTest::settle();
        const auto stored = storedRecords(board.room().driver().member(kOther)->received(OrvixSdk::RoomEventKind::KVOp));

        // What is left on the board is what the room holds; the removed triangle is gone.
        QMap<quint32, QVariantMap> expected;
        for (auto it = made.constBegin(); it != made.constEnd(); ++it) {
            const quint32 key = VX::KVKeyPlan::boardObjectKey(m_ids.value(it.key()));
            QVERIFY2(stored.contains(key), qPrintable(it.key()));
            if (!it.value() || !it.value()->scene()) {
                QVERIFY2(!stored.value(key), qPrintable(it.key()));
                continue;
            }
            QVERIFY2(stored.value(key), qPrintable(it.key()));
            expected.insert(key, describe(it.value()));
        }
        QCOMPARE(expected.size(), 8);
        QCOMPARE(stored.size(), 9);
        // The changes reached the room: moved, resized, turned.
        QCOMPARE(expected.value(VX::KVKeyPlan::boardObjectKey(m_ids.value("rectangle")))
                     .value("rect").toRectF().topLeft(),
                 QPointF(1200 - 7, 120 - 7));
        const QRectF circle = expected.value(VX::KVKeyPlan::boardObjectKey(m_ids.value("circle")))
                                  .value("rect")
                                  .toRectF();
        QVERIFY(circle.width() > 200 + 50 && circle.height() > 150 + 30);
        QCOMPARE(expected.value(VX::KVKeyPlan::boardObjectKey(m_ids.value("picture"))).value("rotation"),
                 QVariant(90));

        // Another member's fresh board, from the room's records through the receiving path;
        // the picture downloaded into an empty cache.
        clearCache();
        const int requests = m_server.requestCount();
        VX::PlainBoardView fresh;
        fresh.resize(1920, 1080);
        fresh.show();
        fresh.setBoardId(board.view().boardId());
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
            if (it.value())
                fresh.handleBoardSyncEvent(VX::BoardSyncApply, it.key(), it.value().get());
        }
        auto* picture = qobject_cast<VX::BoardPictureObject*>(fresh.eventHandler()->object(m_ids.value("picture")));
        QVERIFY(picture);
        QTRY_VERIFY_WITH_TIMEOUT(picture->hasImage(), 10000);
        QCOMPARE(m_server.requestCount(), requests + 1);
        // Turned like the original: the left half (red) on top.
        QCOMPARE(picture->imageHolder().image()->size(), QSize(300, 400));
        QCOMPARE(picture->imageHolder().image()->pixelColor(150, 50), QColor(Qt::red));
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
            BoardStandardObject* rebuilt = fresh.eventHandler()->object(quint16(it.key() & 0xFFFF));
            QVERIFY2(rebuilt, qPrintable(it.value().value("class").toString()));
            const QString different = difference(it.value(), describe(rebuilt));
            QVERIFY2(different.isEmpty(), qPrintable(it.value().value("class").toString() + QStringLiteral(" ") + different));
        }
        QVERIFY(!fresh.eventHandler()->object(m_ids.value("triangle")));
    }

    // A shape drawn in the tool's starting colour: the room carries that colour, so another
    // member's board and the drawer's own redo, both built from the record, show what the
    // drawer saw.
    void startingShapeColourReachesEveryone()
    {
        Board board;
        QVERIFY(board.ready());
        VX::BoardShapeObject::resetShapeDefaults();
        VX::BoardShapeObject::setDefaultShapeType(4);
        QPointer<BoardStandardObject> latest;
        connect(board.scene(), &BoardScene::elementAdded, &board.view(),
                [&latest](BoardStandardObject* object) { latest = object; });
        board.setTool(BoardScene::ToolShape);
        board.drag(QPointF(300, 300), QPointF(600, 500));
        QPointer<VX::BoardShapeObject> drawn = qobject_cast<VX::BoardShapeObject*>(latest.data());
        QVERIFY(drawn);
        const QColor seen = drawn->penColor();
        QTRY_VERIFY(drawn->zOrder() != -1);
        ModelTest::settle();

        const quint16 id = drawn->getObjectId();
        const quint32 key = VX::KVKeyPlan::boardObjectKey(id);
        const auto stored = storedRecords(board.room().driver().member(kOther)->received(OrvixSdk::RoomEventKind::KVOp));
        auto record = std::dynamic_pointer_cast<VX::BoardShapeSyncEvent>(stored.value(key));
        QVERIFY(record);
        QCOMPARE(VX::castToColor(VX::BoardColor(record->color)), seen);

        VX::PlainBoardView other;
        other.resize(1920, 1080);
        other.show();
        other.setBoardId(board.view().boardId());
        other.handleBoardSyncEvent(VX::BoardSyncApply, key, record.get());
        auto* copy = qobject_cast<VX::BoardShapeObject*>(other.eventHandler()->object(id));
        QVERIFY(copy);
        QCOMPARE(copy->penColor(), seen);

        emit board.view().boardScene()->sigUndoRequested(true);
        QVERIFY(!board.view().eventHandler()->object(id));
        latest = nullptr;
        emit board.view().boardScene()->sigUndoRequested(false);
        auto* redone = qobject_cast<VX::BoardShapeObject*>(latest.data());
        QVERIFY(redone);
        QVERIFY(redone->getObjectId() != id);
        QCOMPARE(redone->penColor(), seen);
    }

    // A picture of each kind selected with its box, in "grabs/" beside this program, each
    // showing the object's own colour and the box's outline.
    void grabs()
    {
        Board board;
        QVERIFY(board.ready());
        Made made;
        QVERIFY(buildByHand(board, made));
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/grabs");
        QVERIFY(QDir().mkpath(folder));
        for (auto it = made.constBegin(); it != made.constEnd(); ++it) {
            BoardStandardObject* object = it.value();
            if (!object || !object->scene())
                continue;
            board.scene()->clearSelection();
            object->setSelected(true);
            object->setFocus(Qt::OtherFocusReason);
            QCoreApplication::processEvents();
            QVERIFY(object->boundingBox() && object->boundingBox()->isVisible());
            const QRect area = object->boundingBox()->mapRectToScene(object->boundingBox()->objectRect())
                                   .toAlignedRect()
                                   .adjusted(-20, -20, 20, 20)
                                   .intersected(QRect(0, 0, 1920, 1080));
            const QImage image = board.view().grab(area).toImage();
            QVERIFY(image.save(QStringLiteral("%1/object_%2.png").arg(folder, it.key()), "PNG"));
            QColor own;
            if (auto* shape = qobject_cast<VX::BoardShapeObject*>(object))
                own = shape->penColor();
            else if (auto* text = qobject_cast<VX::BoardTextObject*>(object))
                own = text->textColor();
            else if (auto* sticker = qobject_cast<VX::BoardStickerObject*>(object))
                own = sticker->stickerColor();
            else
                own = Qt::red;
            // Smoothed edges blend into the background: a colour counts when a few pixels
            // come close to it.
            const auto shows = [&image](const QColor& colour) {
                int close = 0;
                for (int y = 0; y < image.height(); ++y) {
                    for (int x = 0; x < image.width(); ++x) {
                        const QColor pixel = image.pixelColor(x, y);
                        if (std::abs(pixel.red() - colour.red()) <= 24 && std::abs(pixel.green() - colour.green()) <= 24
                            && std::abs(pixel.blue() - colour.blue()) <= 24)
                            ++close;
                    }
                }
                return close >= 8;
            };
            QVERIFY2(shows(own), qPrintable(it.key()));
            // The box is what the same place shows more once the object is let go.
            board.scene()->clearSelection();
            object->clearFocus();
            QCoreApplication::processEvents();
            const QImage bare = board.view().grab(area).toImage();
            int boxPixels = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (image.pixel(x, y) != bare.pixel(x, y))
                        ++boxPixels;
                }
            }
            QVERIFY2(boxPixels >= 100, qPrintable(it.key()));
        }
    }
};

VX_TEST_MAIN(TestBoardObjectSync)
#include "tst_boardobjectsync.moc"
