// Stickers and texts: the sticker pictures and their colour, the text's length limit in
// every way text arrives, and how editing ends.

#include "objecttestsupport.h"
#include "testenvironment.h"

#include "base/boardpalette.h"
#include "kevrin/classroomwindow/board/object/boardrectangularboundingbox.h"
#include "kevrin/classroomwindow/board/object/boardstickerobject.h"
#include "kevrin/classroomwindow/board/object/boardtextitem.h"
#include "kevrin/classroomwindow/board/object/boardtextobject.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTextDocument>

using ObjectTest::Board;
using ObjectTest::kLocal;
using VX::BoardScene;
using VX::BoardStickerObject;
using VX::BoardTextItem;
using VX::BoardTextObject;

namespace {

// Wraps a fragment in a 10 x 10 root element. The fragment's elements become direct children of
// the root, which is what the rows about the first and second group depend on.
QByteArray svg(const QByteArray& body)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">" + body + "</svg>";
}

// The sticker painted alone onto a transparent image of its own size.
QImage painted(BoardStickerObject* sticker)
{
    // The sticker needs a size before this is called: an empty rectangle gives a null image that
    // cannot be painted on.
    QImage image(sticker->objectRect().size().toSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without the fill the checks for transparent
    // pixels would read random values.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Painting goes straight to the object and not through the scene, so neither the bounding box
    // nor other items can end up in the picture.
    sticker->paintObject(&painter);
    return image;
}

// The text limit is counted in UTF-8 bytes and not in QChars: a Latin letter takes one byte, the
// CJK character used below three and a character outside the BMP four.
int utf8Bytes(const QString& text) { return text.toUtf8().size(); }

// Finds half of a surrogate pair, which is what remains when a cut falls inside a character
// outside the BMP. A high half must be followed by a low one and a low half preceded by a high
// one; either end of the string counts as a missing partner.
bool hasLoneSurrogate(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && (i + 1 == text.size() || !text.at(i + 1).isLowSurrogate()))
            return true;
        if (c.isLowSurrogate() && (i == 0 || !text.at(i - 1).isHighSurrogate()))
            return true;
    }
    return false;
}

// A text being edited, made as the text tool makes it.
BoardTextObject* newText(Board& board, const QPointF& at = QPointF(600, 400))
{
    board.setTool(BoardScene::ToolText);
    QList<VX::BoardStandardObject*> added;
    // Listens only during the click, so the list holds just what that press added. The disconnect
    // is required because the lambda refers to a local variable that ends with this function.
    const auto connection = QObject::connect(board.scene(), &BoardScene::elementAdded,
                                             [&added](VX::BoardStandardObject* object) { added << object; });
    board.click(at);
    QObject::disconnect(connection);
    // Gives null when the press added nothing or when the first added object is not a text, so
    // callers check the pointer before using it.
    return added.isEmpty() ? nullptr : qobject_cast<BoardTextObject*>(added.first());
}

} // namespace

class TestBoardStickerText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(ObjectTest::start()); }
    void cleanupTestCase() { ObjectTest::stop(); }

    void stickerPictureFixtures_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QByteArray>("tinted");
        QTest::newRow("main first in the first group")
            << svg("<g><g id=\"main\" fill=\"#000000\"><rect width=\"5\" height=\"5\"/></g></g>") << "fill"
            << QByteArray("fill=\"#48bd32\"");
        // The attribute column chooses what is recoloured. Here the stroke must become green,
        // whereas the row before has its fill replaced.
        QTest::newRow("the outline of a cloud")
            << svg("<g><g id=\"main\" fill=\"#FEFFFF\" stroke=\"#333333\"><rect width=\"5\" height=\"5\"/></g></g>")
            << "stroke" << QByteArray("stroke=\"#48bd32\"");
        // From here on the rows leave the expected fragment empty, meaning the document must be
        // turned down. An element with the id main is accepted only as the first child of the
        // first group, so a later place, a second group or no group at all gives no result.
        QTest::newRow("no main") << svg("<g><g id=\"other\"><rect width=\"5\" height=\"5\"/></g></g>") << "fill"
                                 << QByteArray();
        QTest::newRow("main not first") << svg("<g><rect width=\"5\" height=\"5\"/><g id=\"main\"/></g>") << "fill"
                                        << QByteArray();
        QTest::newRow("main in the second group")
            << svg("<g><rect width=\"1\" height=\"1\"/></g><g><g id=\"main\"/></g>") << "fill" << QByteArray();
        QTest::newRow("no group") << svg("<rect id=\"main\" width=\"5\" height=\"5\"/>") << "fill" << QByteArray();
        QTest::newRow("not XML") << QByteArray("<svg><g>") << "fill" << QByteArray();
        QTest::newRow("a kind without a picture")
            << svg("<g><g id=\"main\"><rect width=\"5\" height=\"5\"/></g></g>") << QString() << QByteArray();
    }
    void stickerPictureFixtures()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, attribute);
        QFETCH(QByteArray, tinted);
        const QByteArray result =
            BoardStickerObject::tintedSvg(document, attribute, VX::castToColor(VX::BoardColorGreen));
        // A refused document must come back empty and not unchanged. For an accepted one only the
        // recoloured attribute is searched for, and the whole result is printed if it is not
        // found.
        if (tinted.isEmpty())
            QVERIFY(result.isEmpty());
        else
            QVERIFY2(result.contains(tinted), result.constData());
    }

    void stickerKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QSizeF>("natural");
        QTest::addColumn<QPointF>("inked");
        QTest::newRow("star") << 1 << QSizeF(100, 95) << QPointF(50, 50);
        QTest::newRow("heart") << 2 << QSizeF(60, 50) << QPointF(30, 25);
        // The centre of the cloud is not tinted, so its sample point lies near the bottom, on the
        // outline. toPoint rounds 121.5 up, so pixel (93, 122) is read.
        QTest::newRow("cloud") << 3 << QSizeF(187, 127) << QPointF(93, 121.5);
    }
    void stickerKinds()
    {
        QFETCH(int, kind);
        QFETCH(QSizeF, natural);
        QFETCH(QPointF, inked);
        Board board;
        QVERIFY(board.ready());
        const QColor green = VX::castToColor(VX::BoardColorGreen);
        auto* sticker = new BoardStickerObject(kind, green, board.layer());
        sticker->setCreatorId(kLocal);
        QVERIFY(sticker->hasPicture());
        QCOMPARE(sticker->stickerKind(), kind);
        QCOMPARE(sticker->stickerColor(), green);
        // Loading a picture does not give the sticker a size; it stays at 0 x 0 until setSize is
        // called.
        QCOMPARE(sticker->stickerSize(), QSizeF(0, 0));
        // The natural size already has the picture's proportions, so it is taken over exactly, and
        // the sample points can be given in the picture's own coordinates.
        sticker->setSize(natural);
        QCOMPARE(sticker->objectRect().size(), natural);
        QVERIFY(dynamic_cast<VX::BoardRectangularBoundingBox*>(sticker->boundingBox()));
        QCOMPARE(sticker->boundingBox()->handles().size(), 4);
        const QImage image = painted(sticker);
        // rgb() leaves out alpha, so this compares the colour alone; the corner pixel is then
        // checked for alpha to show that the background stays clear.
        QCOMPARE(image.pixelColor(inked.toPoint()).rgb(), green.rgb());
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        // The cloud takes the colour on its outline; its inside keeps its own white.
        if (kind == 3)
            QCOMPARE(image.pixelColor(93, 63).rgb(), QColor(QStringLiteral("#FEFFFF")).rgb());
        // Resizing covers the wanted size at the picture's own proportions.
        sticker->setSize(QSizeF(400, 400));
        // The smaller side ends at 400 and the other grows with it. The heart, 60 x 50, is scaled
        // by 400 / 50 = 8 and becomes 480 x 400. Fitting inside the wanted square would give 400 x
        // 333 instead.
        const QSizeF size = sticker->stickerSize();
        QVERIFY(qAbs(size.width() / size.height() - natural.width() / natural.height()) < 1e-9);
        QVERIFY(size.width() >= 400 && size.height() >= 400);
        QVERIFY(qFuzzyCompare(qMin(size.width(), size.height()), 400.0));
        QVERIFY(sticker->isSelectable());
    }

    void stickerWithoutPicture()
    {
        Board board;
        QVERIFY(board.ready());
        // Kind 4 has no picture, unlike kinds 1 to 3 in stickerKinds.
        auto* unknown = new BoardStickerObject(4, Qt::red, board.layer());
        unknown->setCreatorId(kLocal);
        QVERIFY(!unknown->hasPicture());
        unknown->setSize(QSizeF(80, 60));
        // Nothing drawn, but an object with its box that can be picked and removed.
        QVERIFY(unknown->boundingBox());
        // With no picture there are no proportions to keep, so the wanted 80 x 60 is taken as it
        // is.
        QCOMPARE(unknown->objectRect(), QRectF(0, 0, 80, 60));
        const QImage image = painted(unknown);
        // Every fifth pixel in both directions is sampled, 16 x 12 points on this image.
        for (int y = 0; y < image.height(); y += 5) {
            for (int x = 0; x < image.width(); x += 5)
                QCOMPARE(image.pixelColor(x, y).alpha(), 0);
        }
    }

    void stickerLoadsOnce()
    {
        Board board;
        QVERIFY(board.ready());
        auto* sticker = new BoardStickerObject(board.layer());
        // The same colour as before (none) with another kind: nothing.
        sticker->setSticker(2, QColor());
        // The invalid colour equals the one the sticker starts with, so the call returns early and
        // even the kind stays at 0.
        QVERIFY(!sticker->hasPicture());
        QCOMPARE(sticker->stickerKind(), 0);
        sticker->setSticker(2, Qt::red);
        QVERIFY(sticker->hasPicture());
        // Loaded once: neither kind nor colour changes afterwards.
        sticker->setSticker(3, Qt::blue);
        // Kind 3 does have a picture, so it is the earlier load that blocks this call and not an
        // unknown kind.
        QCOMPARE(sticker->stickerKind(), 2);
        QCOMPARE(sticker->stickerColor(), QColor(Qt::red));
    }

    void othersStickerSeenByAStudent()
    {
        Board student(OrvixSdk::IDENTITY_STUDENT);
        QVERIFY(student.ready());
        auto* theirs = new BoardStickerObject(1, Qt::red, student.layer());
        theirs->setCreatorId(ObjectTest::kOther);
        // Both stickers are built alike; the creator id set afterwards decides whether a student
        // can select them.
        QVERIFY(!theirs->isSelectable());
        auto* own = new BoardStickerObject(1, Qt::red, student.layer());
        own->setCreatorId(kLocal);
        QVERIFY(own->isSelectable());
    }

    void typingStopsAtTheLimit_data()
    {
        // Each entry of keys is a run of text that the test splits into single key presses; kept
        // is the editor's full content afterwards, outer spaces included.
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("kept");
        const QString cjk = QString::fromUtf8("字");
        const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
        // The limit is 250 bytes. 83 CJK characters take 249 and the next would make 252, so it is
        // refused although one byte is still free.
        QTest::newRow("251st letter") << (QStringList() << QString(250, 'a') << QStringLiteral("b")) << QString(250, 'a');
        QTest::newRow("84th CJK character") << (QStringList() << cjk.repeated(83) << cjk) << cjk.repeated(83);
        QTest::newRow("spaces round it do not count")
            << (QStringList() << QStringLiteral("  ") << QString(250, 'a') << QStringLiteral("  "))
            << QStringLiteral("  ") + QString(250, 'a') + QStringLiteral("  ");
        // 248 + 4 = 252 bytes is too long, and the character must vanish as a whole instead of
        // leaving half a pair. In the next row 246 + 4 = 250 fits exactly.
        QTest::newRow("non-BMP past the limit goes whole")
            << (QStringList() << QString(248, 'a') << smile) << QString(248, 'a');
        QTest::newRow("non-BMP up to the limit stays") << (QStringList() << QString(246, 'a') << smile)
                                                        << QString(246, 'a') + smile;
    }
    void typingStopsAtTheLimit()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, kept);
        Board board;
        QVERIFY(board.ready());
        BoardTextObject* text = newText(board);
        QVERIFY(text && text->editor()->isEditing());
        for (const QString& chunk : keys) {
            // Letters one key at a time; a surrogate pair is one key.
            for (int i = 0; i < chunk.size(); ++i) {
                // A pair has to arrive in one key event, since sending its halves separately would
                // put a lone surrogate into the editor. The loop then skips the second half.
                const int length = chunk.at(i).isHighSurrogate() ? 2 : 1;
                board.key(0, Qt::NoModifier, chunk.mid(i, length));
                i += length - 1;
            }
        }
        QCOMPARE(text->editor()->toPlainText(), kept);
        // In the row with outer spaces the editor holds 254 bytes, so this passes only because
        // text() leaves those spaces out.
        QVERIFY(utf8Bytes(text->text()) <= VX::MaxBoardTextBytes);
    }

    void pasteInOneStep_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QString>("kept");
        const QString cjk = QString::fromUtf8("字");
        // "hello " takes 6 bytes, which leaves room for 244 of the pasted letters. Its space
        // counts because it ends up inside the text and no longer at the end.
        QTest::newRow("100 KB of letters") << QStringLiteral("hello ") << QString(100 * 1024, 'x')
                                           << QStringLiteral("hello ") + QString(244, 'x');
        QTest::newRow("100 KB of CJK") << QString() << cjk.repeated(34 * 1024) << cjk.repeated(83);
        // 248 + 2 letters reach the limit exactly, and the three spaces after them are kept
        // because outer spaces are not counted.
        QTest::newRow("spaces at the end fit") << QString(248, 'a') << QStringLiteral("bc   ")
                                               << QString(248, 'a') + QStringLiteral("bc   ");
        QTest::newRow("no room left") << QString(250, 'a') << QStringLiteral("more") << QString(250, 'a');
    }
    void pasteInOneStep()
    {
        QFETCH(QString, before);
        QFETCH(QString, clip);
        QFETCH(QString, kept);
        Board board;
        QVERIFY(board.ready());
        BoardTextObject* text = newText(board);
        QVERIFY(text);
        board.type(before);
        QGuiApplication::clipboard()->setText(clip);
        // The spy starts after the first text is typed, so it sees the paste alone. One change
        // means the clipboard text was shortened before insertion; inserting 100 KB and cutting it
        // again would show up as more. With no room left the document is not touched.
        QSignalSpy changes(text->editor()->document(), &QTextDocument::contentsChanged);
        board.key(Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(text->editor()->toPlainText(), kept);
        // Inserted as one piece that fits: nothing had to be cut afterwards.
        QCOMPARE(changes.count(), kept == before ? 0 : 1);
    }

    void inputMethodCutInOneStep()
    {
        Board board;
        QVERIFY(board.ready());
        BoardTextObject* text = newText(board);
        QVERIFY(text);
        board.type(QStringLiteral("startend"));
        QTextCursor cursor = text->editor()->textCursor();
        cursor.setPosition(5);
        // textCursor() returns a copy, so moving it has no effect on the editor until it is set
        // back.
        text->editor()->setTextCursor(cursor);
        // An input method commits far more than fits, in the middle of the text.
        const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
        QSignalSpy changes(text->editor()->document(), &QTextDocument::contentsChanged);
        QInputMethodEvent commit;
        commit.setCommitString(smile.repeated(100));
        // The event goes to the scene, which hands it to the item with the focus, so the text has
        // to be in editing at this point.
        QCoreApplication::sendEvent(board.scene(), &commit);
        const QString result = text->editor()->toPlainText();
        // Cut before the cursor, whole characters only, in one edit.
        QVERIFY(result.startsWith(QStringLiteral("start")));
        QVERIFY(result.endsWith(QStringLiteral("end")));
        QVERIFY(!hasLoneSurrogate(result));
        // The 8 letters of "startend" leave 242 bytes, enough for 60 characters of 4 bytes. The
        // total is 248, as a 61st would make 252.
        QCOMPARE(utf8Bytes(result), 8 + 4 * 60);
        // One change is the commit itself and the other the cut. Unlike a paste, the committed
        // text is already in the document when it is shortened, and removing one character at a
        // time would raise the count.
        QCOMPARE(changes.count(), 2);
    }

    void editingEnds()
    {
        Board board;
        QVERIFY(board.ready());
        QSignalSpy added(board.scene(), &BoardScene::elementAdded);

        // Escape on a new text: gone, nothing announced as made.
        QPointer<BoardTextObject> cancelled = newText(board);
        QVERIFY(cancelled);
        QSignalSpy cancelledCreated(cancelled.data(), &VX::BoardStandardObject::created);
        board.type(QStringLiteral("abc"));
        board.key(Qt::Key_Escape);
        // The text leaves the scene at once but can still be read here; it is deleted only by the
        // time settle returns.
        QVERIFY(!cancelled->scene());
        QCOMPARE(cancelledCreated.count(), 0);
        Board::settle();
        QVERIFY(!cancelled);

        // Typed with spaces round it and confirmed by the next press of the tool, which
        // makes no new text.
        BoardTextObject* text = newText(board, QPointF(300, 300));
        QVERIFY(text);
        QSignalSpy created(text, &VX::BoardStandardObject::created);
        QSignalSpy modified(text, &VX::BoardStandardObject::modified);
        board.type(QStringLiteral("  hi  "));
        // Earlier steps have already added texts, so the count is taken just before the click and
        // compared with itself afterwards.
        const int before = added.count();
        board.click(QPointF(1200, 800));
        QCOMPARE(added.count(), before);
        // The first confirmation announces the text through created alone. Later changes go out
        // through modified, so a text is never announced as made twice.
        QCOMPARE(created.count(), 1);
        QCOMPARE(modified.count(), 0);
        QCOMPARE(text->committedText(), QStringLiteral("hi"));
        // The outer spaces are removed from the editor as well as from the committed text, so both
        // hold the same string once editing ends.
        QCOMPARE(text->editor()->toPlainText(), QStringLiteral("hi"));
        QVERIFY(!text->editor()->isEditing());

        // Edited again: a change is sent, no change is not, Escape restores. (A release in
        // the select tool sends the selected text as well: counted from the double click on.)
        board.setTool(BoardScene::ToolSelect);
        // The point is worked out once in scene coordinates and used for each later double click,
        // so the text has to stay under it as its content changes.
        const QPointF onText = text->mapToScene(text->objectRect().center());
        board.doubleClick(onText);
        QVERIFY(text->editor()->isEditing());
        int sent = modified.count();
        board.type(QStringLiteral("!"));
        board.click(QPointF(1200, 800));
        QCOMPARE(modified.count(), sent + 1);
        // The new character lands at the end although the double click hit the middle, so editing
        // resumes with the cursor behind the last character.
        QCOMPARE(text->committedText(), QStringLiteral("hi!"));
        board.doubleClick(onText);
        sent = modified.count();
        board.click(QPointF(1200, 800));
        QCOMPARE(modified.count(), sent);
        board.doubleClick(onText);
        sent = modified.count();
        board.type(QStringLiteral("xyz"));
        board.key(Qt::Key_Escape);
        // Escape on a text that was confirmed before goes back to the committed "hi!" and keeps
        // the object, whereas a text never confirmed is removed, as at the start of this test.
        QCOMPARE(text->editor()->toPlainText(), QStringLiteral("hi!"));
        QVERIFY(!text->editor()->isEditing());
        QCOMPARE(modified.count(), sent);
        QCOMPARE(created.count(), 1);

        // Emptied and confirmed: gone, sent once more so the others drop it too.
        board.doubleClick(onText);
        QVERIFY(text->editor()->isEditing());
        sent = modified.count();
        // Three presses, one for each character of "hi!".
        for (int i = 0; i < 3; ++i)
            board.key(Qt::Key_Backspace);
        QVERIFY(text->editor()->toPlainText().isEmpty());
        board.click(QPointF(1200, 800));
        QVERIFY(!text->scene());
        // An emptied text is reported through modified before it goes, not silently dropped like
        // the cancelled new one.
        QCOMPARE(modified.count(), sent + 1);
        QCOMPARE(created.count(), 1);
    }

    void textPlacement()
    {
        Board board;
        QVERIFY(board.ready());
        BoardTextObject* text = newText(board, QPointF(600, 400));
        QVERIFY(text);
        // The empty editor is centred on the press, one unit to the right.
        const QSizeF size = text->editor()->boundingRect().size();
        // An editor of 40 x 30, for example, would be placed at (600 - 20 + 1, 400 - 15) = (581,
        // 385).
        QCOMPARE(text->pos(), QPointF(600 - size.width() / 2 + 1, 400 - size.height() / 2));
        QVERIFY(text->isSelected());
        // The position sent is the first character's, inside the margin.
        QCOMPARE(text->position(), text->pos() + QPointF(10, 10));
        // setPosition is the inverse of position(): it takes off the margin of 10 on each axis, so
        // (50, 60) puts the object at (40, 50). Without that, a position sent and received again
        // would shift the text each time.
        text->setPosition(QPointF(50, 60));
        QCOMPARE(text->pos(), QPointF(40, 50));
        text->setPixelSize(30);
        QCOMPARE(text->pixelSize(), 30);
        text->setTextColor(VX::castToColor(VX::BoardColorPurple));
        QCOMPARE(text->textColor(), VX::castToColor(VX::BoardColorPurple));
        // A received text too long for the editor keeps what fits.
        auto* received = new BoardTextObject(board.layer());
        // setText applies the same 250-byte limit without any editing, and the shortened text
        // counts as committed at once.
        received->setText(QString(300, 'r'));
        QCOMPARE(received->text(), QString(250, 'r'));
        QCOMPARE(received->committedText(), QString(250, 'r'));
    }
};

VX_TEST_MAIN(TestBoardStickerText)
#include "tst_boardstickertext.moc"
