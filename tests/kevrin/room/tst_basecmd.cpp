/*
 * Pins the default field values of the room command records and the way chat text is cut to fit
 * its byte buffer. The type-code table builds one default record per row and reads it through a
 * pointer to the base type, so a wrong code fails under the name of its row. The other tests use
 * the concrete types, where a derived field can hide a base field of the same name, and check that
 * copies keep their own points and text. No state passes between tests: each builds its own
 * records, and a function ending in _data only feeds rows to its namesake.
 */
#include "kevrin/room/basecmd.h"
#include "kevrin/room/synctypeconvert.h"

#include "testenvironment.h"

#include <QtTest>

#include <cstring>
#include <memory>

// Test columns carry their values in a QVariant, so the pointer type must be known to the
// meta-type system before the first addColumn or QFETCH that names it.
Q_DECLARE_METATYPE(std::shared_ptr<VX::BaseCmd>)

class TestBaseCmd : public QObject {
    Q_OBJECT

private slots:
    void typeCodes_data();
    void typeCodes();
    void recordsWithoutOwnFields();
    void slideTriggerKeepsBothIds();
    void constructorDefaults();
    void boardEventKinds();
    void chatTextCutAtWholeCharacter_data();
    void chatTextCutAtWholeCharacter();
    void copiesAreIndependent();
};

void TestBaseCmd::typeCodes_data()
{
    QTest::addColumn<std::shared_ptr<VX::BaseCmd>>("cmd");
    QTest::addColumn<int>("code");
    // The conversion to the base pointer is spelled out because a row takes the type of each value
    // from its argument; a pointer to the derived record would not match the column.
    QTest::newRow("chat") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::ChatEvent>()) << 1;
    QTest::newRow("handup") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::HandupCmd>()) << 2;
    QTest::newRow("window") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::WindowStateSyncCmd>()) << 3;
    QTest::newRow("meta") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::CWMetaSyncCmd>()) << 4;
    QTest::newRow("state") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::CWStateSyncCmd>()) << 5;
    // Code 5 is shared by a family of records, so it does not identify the concrete type.
    // cw_cmd_type narrows it down, for example 0 for the plain state record and 2 for the main
    // view.
    QTest::newRow("mainview") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::MainViewSyncCommand>()) << 5;
    QTest::newRow("sticker") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::BoardStickerSyncEvent>()) << 5;
    QTest::newRow("total") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::CWTotalStateSyncCmd>()) << 6;
    QTest::newRow("praise") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::PraiseCmd>()) << 7;
    QTest::newRow("echo") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::ReportEchoCmd>()) << 8;
    QTest::newRow("camera") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::UserCameraStateCmd>()) << 9;
    QTest::newRow("rotate") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::RotateStageData>()) << 10;
    QTest::newRow("ranking") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::PraiseRankingData>()) << 11;
    QTest::newRow("card") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::AnswerCardSyncCmd>()) << 12;
    QTest::newRow("score") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::ScoreSyncCmd>()) << 13;
    // The codes have gaps, here from 13 to 20 and later from 24 to 30 and from 31 to 40, so a code
    // cannot be worked out from the position of a row.
    QTest::newRow("gadget") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::GadgetDestroyCmd>()) << 20;
    QTest::newRow("dice") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::DiceGadgetPlayCmd>()) << 21;
    QTest::newRow("race start") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::RaceGadgetStartCmd>()) << 22;
    QTest::newRow("race finish") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::RaceGadgetFinishCmd>()) << 23;
    QTest::newRow("timer") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::TimerGadgetStartCmd>()) << 24;
    QTest::newRow("ppt trigger") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::PPTTriggerSyncCommand>()) << 30;
    QTest::newRow("h5 trigger") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::PPTH5TriggerSyncCommand>()) << 31;
    QTest::newRow("sheet user") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::AnswerSheetUserCmd>()) << 40;
    QTest::newRow("sheet board") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::AnswerSheetBoardCmd>()) << 41;
    QTest::newRow("sheet action") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::AnswerSheetActionCmd>()) << 42;
    QTest::newRow("afk") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::UserAFKStateChangedCmd>()) << 43;
    QTest::newRow("pk meta") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::PKMetaSyncCmd>()) << 44;
    QTest::newRow("device") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::UserDeviceAuthorizationStateCmd>()) << 45;
    QTest::newRow("pre open") << std::shared_ptr<VX::BaseCmd>(std::make_shared<VX::PreOpenCameraCmd>()) << 46;
}

void TestBaseCmd::typeCodes()
{
    QFETCH(std::shared_ptr<VX::BaseCmd>, cmd);
    QFETCH(int, code);
    // Read through the base pointer, this is the base's own field, even for a record that declares
    // another field called type.
    QCOMPARE(cmd->type, code);
    QCOMPARE(cmd->ver, 1);
    QCOMPARE(cmd->to_uid, 0u);
}

void TestBaseCmd::recordsWithoutOwnFields()
{
    // Equal size shows that the record adds no data to the base, which leaves the type code to set
    // it apart.
    QCOMPARE(sizeof(VX::PraiseRankingData), sizeof(VX::BaseCmd));
    QCOMPARE(sizeof(VX::PreOpenCameraCmd), sizeof(VX::BaseCmd));
}

void TestBaseCmd::slideTriggerKeepsBothIds()
{
    VX::PPTH5TriggerSyncCommand cmd;
    QCOMPARE(cmd.type, 31);
    QCOMPARE(cmd.cw_cmd_type, 31);
    // The plain name cw_id finds the field of a more derived class, which hides the one in
    // CWStateSyncCmd; the qualified name reaches the hidden one. They start at 0 and -1, and
    // writing 12 to one leaves the other at 0, so code holding a CWStateSyncCmd reference does not
    // see the new id.
    QCOMPARE(cmd.VX::CWStateSyncCmd::cw_id, 0);
    QCOMPARE(cmd.cw_id, -1);
    cmd.cw_id = 12;
    QCOMPARE(cmd.VX::CWStateSyncCmd::cw_id, 0);
    QCOMPARE(cmd.slide, 0);
    QVERIFY(cmd.xpath.isEmpty());
}

void TestBaseCmd::constructorDefaults()
{
    VX::PKMetaSyncCmd pk;
    QVERIFY(pk.available);
    // The length is 7 while groups is still empty, so it does not follow from the number of
    // groups.
    QCOMPARE(pk.user_info_length, 7);
    QVERIFY(pk.groups.isEmpty());

    VX::MediaSyncCommand media;
    QCOMPARE(media.cw_cmd_type, 5);
    QVERIFY(media.necessary);

    VX::PPTSyncCommand ppt;
    QCOMPARE(ppt.cw_cmd_type, 3);
    // Step and slide start at -1 here, while the slide of the H5 trigger above starts at 0, so one
    // test for a default position does not fit both records.
    QCOMPARE(ppt.step, -1);
    QCOMPARE(ppt.slide, -1);

    VX::PPTTriggerSyncCommand trigger;
    QCOMPARE(trigger.cw_id, -1);

    // With the board's 1 in the next test, the kinds checked are 0 to 6 without a duplicate.
    QCOMPARE(VX::PDFSyncCommand().cw_cmd_type, 4);
    QCOMPARE(VX::H5CWSyncCommand().cw_cmd_type, 6);
    QCOMPARE(VX::MainViewSyncCommand().cw_cmd_type, 2);
    QCOMPARE(VX::CWStateSyncCmd().cw_cmd_type, 0);

    VX::ChatEvent chat;
    // Looks at the whole buffer, since a first byte of zero alone would also read as empty text.
    for (char c : chat.msg)
        QCOMPARE(c, '\0');
}

void TestBaseCmd::boardEventKinds()
{
    VX::BoardSyncEvent plain;
    QCOMPARE(plain.cw_cmd_type, 1);
    QCOMPARE(plain.object_type, qint8(-1));
    // The field is a signed byte, so a reader that takes it as unsigned sees 255 for the default
    // kind.
    QCOMPARE(quint8(plain.object_type), quint8(255));
    QVERIFY(!plain.is_live);

    VX::BoardTextSyncEvent text;
    QCOMPARE(text.object_type, qint8(1));
    QCOMPARE(text.z, 0);
    QCOMPARE(text.page, qint16(0));
    QCOMPARE(text.object_id, qint16(0));
    QCOMPARE(text.creator_id, 0u);
    QVERIFY(text.value.isEmpty());
    QCOMPARE(text.font_size, qint8(0));

    // A tag is kind 0, so a zeroed object_type would read as a tag and not as a kind still to be
    // chosen, which is -1.
    QCOMPARE(VX::BoardTagSyncEvent().object_type, qint8(0));
    QCOMPARE(VX::BoardPictureSyncEvent().object_type, qint8(2));
    QCOMPARE(VX::BoardStickerSyncEvent().object_type, qint8(8));
    // The sender picks 3 or 4 for a shape and 5, 6 or 7 for media.
    QCOMPARE(VX::BoardShapeSyncEvent().object_type, qint8(-1));
    QCOMPARE(VX::BoardAudioSyncEvent().object_type, qint8(-1));
    QCOMPARE(VX::BoardVideoSyncEvent().object_type, qint8(-1));
    QCOMPARE(VX::BoardPlayerSyncEvent().object_type, qint8(-1));

    // The shape's own "type" field sits beside the record's type code.
    VX::BoardShapeSyncEvent shape;
    // The unqualified name writes the shape's own field. The code in the base must stay 5, whether
    // read by its qualified name or through a base reference.
    shape.type = 51;
    QCOMPARE(shape.VX::BaseCmd::type, 5);
    const VX::BaseCmd& root = shape;
    QCOMPARE(root.type, 5);
    QVERIFY(dynamic_cast<const VX::BoardSyncEvent*>(&root));
    // Text and shape are siblings under BoardSyncEvent, so this cast gives null although the one
    // above succeeds.
    QVERIFY(!dynamic_cast<const VX::BoardTextSyncEvent*>(&root));
}

void TestBaseCmd::chatTextCutAtWholeCharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    const QString e = QString::fromUtf8("\xc3\xa9");        // 2 bytes
    const QString han = QString::fromUtf8("\xe4\xb8\xad");  // 3 bytes
    const QString smile = QString::fromUtf8("\xf0\x9f\x98\x80"); // 4 bytes

    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("short") << QStringLiteral("hello") << QByteArray("hello");
    QTest::newRow("255 ascii") << QString(255, QLatin1Char('a')) << QByteArray(255, 'a');
    QTest::newRow("300 ascii") << QString(300, QLatin1Char('a')) << QByteArray(255, 'a');
    // 254 + 2 is 256 bytes, one over the limit of 255, so the whole character goes; a plain byte
    // cut would leave its first byte behind.
    QTest::newRow("2-byte across the end")
        << QString(254, QLatin1Char('a')) + e << QByteArray(254, 'a');
    // 253 + 2 fills the 255 bytes exactly, and only the second character is dropped.
    QTest::newRow("2-byte at the end")
        << QString(253, QLatin1Char('a')) + e + e << QByteArray(253, 'a') + e.toUtf8();
    QTest::newRow("85 three-byte") << han.repeated(85) << han.repeated(85).toUtf8();
    QTest::newRow("86 three-byte") << han.repeated(86) << han.repeated(85).toUtf8();
    // 1 + 85 * 3 is 256 bytes, so one character goes and 1 + 84 * 3 = 253 bytes remain.
    QTest::newRow("three-byte shifted")
        << QStringLiteral("a") + han.repeated(85) << QByteArray("a") + han.repeated(84).toUtf8();
    // 63 * 4 is 252, so the cut steps back three bytes from 255. With two letters in front, as in
    // the next row, it is 254 and the step is one byte.
    QTest::newRow("four-byte") << smile.repeated(64) << smile.repeated(63).toUtf8();
    QTest::newRow("four-byte shifted by 2")
        << QStringLiteral("ab") + smile.repeated(64) << QByteArray("ab") + smile.repeated(63).toUtf8();
}

void TestBaseCmd::chatTextCutAtWholeCharacter()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    VX::ChatEvent chat;
    // A fresh ChatEvent is already zeroed, so the buffer is filled with letters first; otherwise a
    // tail that setChatMsg left untouched would still pass the zero check below.
    std::memset(chat.msg, 'x', sizeof(chat.msg));
    VX::setChatMsg(chat, text);
    // This constructor reads up to the first zero byte, so the comparison also needs a terminator
    // inside msg.
    QCOMPARE(QByteArray(chat.msg), expected);
    QVERIFY(expected.size() <= 255);
    // Everything after the text is zero.
    for (int i = expected.size(); i < int(sizeof(chat.msg)); ++i)
        QCOMPARE(chat.msg[i], '\0');
    QCOMPARE(VX::chatMsg(chat), QString::fromUtf8(expected));
}

void TestBaseCmd::copiesAreIndependent()
{
    VX::BoardShapeSyncEvent shape;
    shape.object_type = 4;
    shape.points = {{0, 1, 2}, {0, 3, 4}};
    VX::BoardShapeSyncEvent copy = shape;
    // If both records shared their points, this write would change the 1 that the original must
    // still hold.
    copy.points[0].x = 99;
    QCOMPARE(shape.points.at(0).x, 1);
    QCOMPARE(copy.object_type, qint8(4));

    VX::ChatEvent chat;
    VX::setChatMsg(chat, QStringLiteral("one"));
    VX::ChatEvent other = chat;
    VX::setChatMsg(other, QStringLiteral("two"));
    QCOMPARE(VX::chatMsg(chat), QStringLiteral("one"));
    QCOMPARE(VX::chatMsg(other), QStringLiteral("two"));
}

// The .moc include follows because a Q_OBJECT class defined in a source file needs its generated
// code compiled in the same place.
VX_TEST_CORE_MAIN(TestBaseCmd)
#include "tst_basecmd.moc"
