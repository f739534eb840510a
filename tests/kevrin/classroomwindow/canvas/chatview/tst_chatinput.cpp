// The chat input: the message text of its rich text, when a message may leave, the byte
// limits, the sensitive-word check, the keys and the prohibited state.

#include "base/locale.h"
#include "kevrin/classroomwindow/canvas/chatview/chatinputview.h"
#include "kevrin/common/sensitywordutility.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using VX::ChatInputView;

namespace {

// Types `typed` into the input: "{n}" puts emotion n, anything else is inserted as text.
void typeInto(ChatInputView& input, const QString& typed)
{
    // Static, so the pattern is compiled once for the whole run. Braces without digits, as in
    // "{a}", do not match and stay text.
    static const QRegularExpression token(QStringLiteral("\\{(\\d+)\\}"));
    int from = 0;
    QRegularExpressionMatchIterator it = token.globalMatch(typed);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Text and emotion both go in at the cursor, so the piece before a token has to be
        // inserted first. For "hi{1}there{48}" the pieces are "hi" (0 to 2) and "there" (5 to 10);
        // a token at the very start gives an empty piece.
        input.insertPlainText(typed.mid(from, m.capturedStart() - from));
        input.insertEmotion(m.captured(1).toInt());
        from = m.capturedEnd();
    }
    // What follows the last token, or the whole text when there was none.
    input.insertPlainText(typed.mid(from));
}

// A settable time in seconds for ChatInputView::setClock(). The lambdas hold a reference to it, so
// a test declares it before the input and it is destroyed after it.
struct Clock {
    uint now = 1000000;
};

} // namespace

// Each test builds its own ChatInputView, so mode, text and waiting time do not carry over, while
// the loaded strings and the clipboard are shared. A slot named x_data() supplies the rows of slot
// x(), which runs once per row. Messages leave through key events, and the results are read from
// the signals and from what is left in the field.
class TestChatInput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Runs before the other slots, because prohibited() compares the input's texts with
        // strings looked up in this table.
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
    }

    void messageText_data()
    {
        // A student's white space is collapsed to single blanks, paragraph breaks included; a
        // teacher's message loses it only at the two ends.
        QTest::addColumn<bool>("teacher");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("student simplifies blanks") << false << "a   b" << "a b";
        QTest::newRow("teacher keeps inner blanks") << true << "a   b" << "a   b";
        QTest::newRow("teacher trims the ends") << true << "  x  " << "x";
        QTest::newRow("student joins paragraphs") << false << "one\ntwo" << "one two";
        QTest::newRow("teacher keeps paragraphs") << true << "one\ntwo" << "one\ntwo";
        QTest::newRow("emotion only") << false << "{3}" << "[:3:]";
        QTest::newRow("text around emotions") << false << "hi{1}there{48}" << "hi[:1:]there[:48:]";
        // The HTML of the field holds typed markup escaped, so the conversion has to undo exactly
        // one level: "&amp;" must come back as these five characters, not as "&".
        QTest::newRow("markup typed stays text") << false << "<b>&amp;</b>" << "<b>&amp;</b>";
        QTest::newRow("missing emotion not inserted") << false << "a{49}b" << "ab";
        QTest::newRow("white space only") << false << " \n  " << "";
    }

    void messageText()
    {
        QFETCH(bool, teacher);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        ChatInputView input;
        input.setTeacherMode(teacher);
        typeInto(input, typed);
        // The message is made from the document's HTML, since plain text would not carry an
        // emotion's number.
        QCOMPARE(input.toMessageText(input.toHtml()), message);
    }

    void unparsableHtmlGivesEmptyText()
    {
        ChatInputView input;
        // An unclosed paragraph is not well-formed XML. The comparison does not tell a null string
        // from an empty one.
        QCOMPARE(input.toMessageText(QStringLiteral("<p>open")), QString());
    }

    void pastedHtml_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");
        QTest::newRow("text, link text and emotions")
            << "<html><body><p>hi <a href=\"http://x\">link</a><img src=\"emotion://5\"/></p></body></html>" << true
            << "hi link[:5:]";
        // 0 and 49 lie just outside the emotion numbers that work. Such images are left out
        // without failing the paste, so the text on both sides closes up.
        QTest::newRow("foreign and out-of-range images skipped")
            << "<html><body><p>a<img src=\"http://127.0.0.1:9/x.png\"/><img src=\"emotion://49\"/>"
               "<img src=\"emotion://0\"/>b</p></body></html>"
            << true << "ab";
        // The text inside the skipped element is lost with it: "bold" is missing, its neighbours
        // stay.
        QTest::newRow("other elements skipped") << "<html><body><p>a<b>bold</b>c</p></body></html>" << true << "ac";
        // Typed paragraphs stay apart in a teacher's message; pasted ones get no break between
        // them.
        QTest::newRow("paragraphs run together") << "<html><body><p>x</p><p>y</p></body></html>" << true << "xy";
        // Well-formed XML is not enough, there must be a paragraph. A refused paste returns false
        // and inserts nothing.
        QTest::newRow("no paragraph") << "<html><body>x</body></html>" << false << "";
        QTest::newRow("not XML") << "<p>x" << false << "";
    }

    void pastedHtml()
    {
        QFETCH(QString, html);
        QFETCH(bool, accepted);
        QFETCH(QString, message);
        ChatInputView input;
        input.setTeacherMode(true);
        QCOMPARE(input.pasteRichText(html), accepted);
        QCOMPARE(input.toMessageText(input.toHtml()), message);
    }

    // Two messages `gap` seconds apart: the second leaves only when the gap is long enough.
    void rateLimit_data()
    {
        QTest::addColumn<bool>("teacher");
        QTest::addColumn<uint>("gap");
        QTest::addColumn<bool>("secondSent");
        // The rows stand on both sides of each boundary: a student is refused at 4 seconds and
        // accepted at 5, a teacher refused at 0 and accepted at 1.
        QTest::newRow("student within 4 s") << false << 4u << false;
        QTest::newRow("student after 5 s") << false << 5u << true;
        QTest::newRow("teacher same second") << true << 0u << false;
        QTest::newRow("teacher next second") << true << 1u << true;
        // uint(-3) is 4294967293; added to 1000000 it wraps to 999997, three seconds earlier. The
        // message must leave, or a clock set back would lock the user out until it caught up.
        QTest::newRow("clock stepped back") << false << uint(-3) << true;
    }

    void rateLimit()
    {
        QFETCH(bool, teacher);
        QFETCH(uint, gap);
        QFETCH(bool, secondSent);
        Clock clock;
        ChatInputView input;
        input.setTeacherMode(teacher);
        // Set before the first Return, because the wait is measured from the time of that message.
        input.setClock([&clock] { return clock.now; });
        QSignalSpy sent(&input, &ChatInputView::inputSent);
        QSignalSpy fast(&input, &ChatInputView::inputFast);
        input.insertPlainText(QStringLiteral("first"));
        QTest::keyClick(&input, Qt::Key_Return);
        QCOMPARE(sent.count(), 1);
        clock.now += gap;
        input.insertPlainText(QStringLiteral("second"));
        QTest::keyClick(&input, Qt::Key_Return);
        QCOMPARE(sent.count(), secondSent ? 2 : 1);
        // A refusal is reported once through inputFast; when both messages leave, it stays silent.
        QCOMPARE(fast.count(), secondSent ? 0 : 1);
        // A refused message stays in the field.
        QCOMPARE(input.toPlainText(), secondSent ? QString() : QStringLiteral("second"));
    }

    // White space alone clears the field, sends nothing, and still counts as a message.
    void whiteSpaceOnlyCountsAsSent()
    {
        Clock clock;
        ChatInputView input;
        input.setClock([&clock] { return clock.now; });
        QSignalSpy sent(&input, &ChatInputView::inputSent);
        QSignalSpy fast(&input, &ChatInputView::inputFast);
        // Return on the empty field, then on three blanks in the same second. The total of one
        // inputFast at the end shows that neither of these was reported as too fast.
        QTest::keyClick(&input, Qt::Key_Return);
        input.insertPlainText(QStringLiteral("   "));
        QTest::keyClick(&input, Qt::Key_Return);
        QCOMPARE(sent.count(), 0);
        QVERIFY(input.toPlainText().isEmpty());
        // Two seconds are inside the student's wait, so the refusal of "hello" proves that the
        // blanks started it although nothing was sent.
        clock.now += 2;
        input.insertPlainText(QStringLiteral("hello"));
        QTest::keyClick(&input, Qt::Key_Return);
        QCOMPARE(fast.count(), 1);
        QCOMPARE(sent.count(), 0);
    }

    void byteLimits_data()
    {
        QTest::addColumn<bool>("teacher");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("result");
        const QString sixty(60, QLatin1Char('a'));
        // A student's limit is 60 bytes. What is cut comes from the new text, never from what was
        // there: at position 0, 58 + 3 = 61 bytes lose the last inserted character and "XY" stays.
        QTest::newRow("61st byte removed") << false << sixty << 60 << "b" << sixty;
        QTest::newRow("insertion at 0 over the limit") << false << sixty << 0 << "XYZ" << sixty;
        QTest::newRow("insertion at 0 partly kept") << false << QString(58, 'a') << 0 << "XYZ" << "XY" + QString(58, 'a');
        // Each of these characters takes 3 bytes in UTF-8, so 20 of them fill the 60 bytes exactly
        // and the 21st goes as a whole.
        QTest::newRow("wide characters cut whole") << false << QString() << 0 << QString(21, QChar(0x4E2D))
                                                   << QString(20, QChar(0x4E2D));
        QTest::newRow("teacher long insertion") << true << QString() << 0 << QString(400, 'x') << QString(150, 'x');
        // "[:7:]" is 5 bytes, and 56 + 5 = 61 is one too many. An emotion cannot be cut, so it is
        // removed entirely.
        QTest::newRow("emotion counts as its marker") << false << QString(56, 'a') << 56 << "{7}" << QString(56, 'a');
    }

    void byteLimits()
    {
        QFETCH(bool, teacher);
        QFETCH(QString, before);
        QFETCH(int, cursor);
        QFETCH(QString, inserted);
        QFETCH(QString, result);
        ChatInputView input;
        input.setTeacherMode(teacher);
        input.insertPlainText(before);
        QTextCursor c = input.textCursor();
        // Inserting left the cursor at the end; the rows with position 0 need it moved in front of
        // the old text.
        c.setPosition(cursor);
        input.setTextCursor(c);
        typeInto(input, inserted);
        QCOMPARE(input.toPlainText(), result);
        // The limit counts the UTF-8 bytes of the message, not the characters in the field.
        QVERIFY(input.toMessageText(input.toHtml()).toUtf8().size() <= input.maxMessageBytes());
    }

    void typedCharacterOverLimitRemoved()
    {
        ChatInputView input;
        input.show();
        // Here the characters arrive one by one as key events, not through insertPlainText(), and
        // the limit must hold on that way too.
        QTest::keyClicks(&input, QString(61, QLatin1Char('k')));
        QCOMPARE(input.toPlainText(), QString(60, QLatin1Char('k')));
    }

    // The embedded list is used when nobody is signed in.
    void sensitiveWordRefused()
    {
        Clock clock;
        ChatInputView input;
        input.setClock([&clock] { return clock.now; });
        // The word list may still be loading after construction. The macro runs the event loop for
        // up to 10 seconds, so the check below does not meet an unfinished list.
        QTRY_VERIFY_WITH_TIMEOUT(input.wordChecker()->isLoaded(), 10000);
        QSignalSpy sent(&input, &ChatInputView::inputSent);
        input.insertPlainText(QStringLiteral("you bastard"));
        QTest::keyClick(&input, Qt::Key_Return);
        QCOMPARE(sent.count(), 0);
        QCOMPARE(input.toPlainText(), QStringLiteral("you bastard"));
        // The refused message did not start the wait.
        input.clear();
        // The clock has not moved since the refusal, so this message could not leave if the
        // refused one had counted.
        input.insertPlainText(QStringLiteral("good morning"));
        QTest::keyClick(&input, Qt::Key_Return);
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.at(0).at(0).toString(), QStringLiteral("good morning"));
    }

    // (side, key, modifiers) -> sent, paragraphs in the field afterwards, text pasted.
    void keys_data()
    {
        QTest::addColumn<bool>("teacher");
        // Keys and modifiers travel as int columns and are cast back to their Qt types in keys().
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<bool>("pasted");
        QTest::newRow("student Return sends") << false << int(Qt::Key_Return) << 0 << true << 1 << false;
        // The keypad's Enter carries KeypadModifier, which must not count as a modifier that stops
        // sending.
        QTest::newRow("student Enter sends") << false << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true << 1 << false;
        QTest::newRow("student Shift+Return sends") << false << int(Qt::Key_Return) << int(Qt::ShiftModifier) << true << 1 << false;
        QTest::newRow("student Ctrl+Return nothing") << false << int(Qt::Key_Return) << int(Qt::ControlModifier) << false << 1 << false;
        QTest::newRow("teacher Ctrl+Return new line") << true << int(Qt::Key_Return) << int(Qt::ControlModifier) << false << 2 << false;
        QTest::newRow("student Ctrl+V nothing") << false << int(Qt::Key_V) << int(Qt::ControlModifier) << false << 1 << false;
        QTest::newRow("teacher Ctrl+V pastes") << true << int(Qt::Key_V) << int(Qt::ControlModifier) << false << 1 << true;
        QTest::newRow("V alone types") << false << int(Qt::Key_V) << 0 << false << 1 << false;
    }

    void keys()
    {
        QFETCH(bool, teacher);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, sent);
        QFETCH(int, blocks);
        QFETCH(bool, pasted);
        // Known clipboard text, so its presence or absence in the field tells whether the key
        // pasted.
        QApplication::clipboard()->setText(QStringLiteral("PASTE"));
        ChatInputView input;
        input.setTeacherMode(teacher);
        input.show();
        input.insertPlainText(QStringLiteral("msg"));
        QSignalSpy spy(&input, &ChatInputView::inputSent);
        QTest::keyClick(&input, Qt::Key(key), Qt::KeyboardModifiers(modifiers),
                        key == Qt::Key_V && modifiers == 0 ? 'v' : 0);
        QCOMPARE(spy.count(), sent ? 1 : 0);
        // Sending empties the field, so the paragraph count is compared only where nothing was
        // sent.
        if (!sent)
            QCOMPARE(input.document()->blockCount(), blocks);
        QCOMPARE(input.toPlainText().contains(QStringLiteral("PASTE")), pasted);
    }

    void prohibited()
    {
        ChatInputView input;
        // isVisible() is false for a child of a hidden widget, so the input is shown before the
        // label is checked.
        input.show();
        input.insertPlainText(QStringLiteral("draft"));
        // Prohibiting discards the draft, disables the field and replaces the placeholder by the
        // label. Lifting it below brings back the placeholder and hides the label.
        input.setProhibited(true);
        QVERIFY(input.toPlainText().isEmpty());
        QVERIFY(!input.isEnabled());
        QVERIFY(input.placeholderText().isEmpty());
        QVERIFY(input.prohibitLabel()->isVisible());
        QCOMPARE(input.prohibitLabel()->text(), VX::Locale::GetInstance()->GetStringFromID("IDS_CHAT_FORBIDDEN"));
        input.setProhibited(false);
        QVERIFY(input.isEnabled());
        QVERIFY(!input.prohibitLabel()->isVisible());
        QCOMPARE(input.placeholderText(), VX::Locale::GetInstance()->GetStringFromID("IDS_CHAT_TIP"));
    }
};

QTEST_MAIN(TestChatInput)
#include "tst_chatinput.moc"
