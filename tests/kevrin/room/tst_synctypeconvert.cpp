#include "base/logfront.h"
#include "kevrin/room/basecmd.h"
#include "kevrin/room/synctypeconvert.h"

#include "testenvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cstring>
#include <memory>
#include <typeinfo>

Q_DECLARE_METATYPE(std::shared_ptr<VX::BaseCmd>)

namespace {

struct LogLine {
    int level;
    QString text;
};

QList<LogLine>& capturedLog()
{
    static QList<LogLine> lines;
    return lines;
}

void captureSink(int level, const char* utf8Line)
{
    capturedLog().append({level, QString::fromUtf8(utf8Line)});
}

int countLog(const QString& needle)
{
    int n = 0;
    for (const LogLine& line : capturedLog()) {
        if (line.text.contains(needle))
            ++n;
    }
    return n;
}

// JSON written with single quotes for readability.
QByteArray j(const char* text)
{
    QByteArray bytes(text);
    bytes.replace('\'', '"');
    return bytes;
}

template <typename T>
std::shared_ptr<VX::BaseCmd> wrap(const T& value)
{
    return std::make_shared<T>(value);
}

template <typename T>
std::shared_ptr<T> decodeAs(const QByteArray& bytes)
{
    return std::dynamic_pointer_cast<T>(VX::parseSyncCmd(bytes));
}

constexpr quint32 kBigUid = 4000000000u; // above the signed 32-bit range

// A record of the named kind holding `text` in its text field.
std::shared_ptr<VX::BaseCmd> recordWithText(const QString& kind, const QString& text)
{
    if (kind == "board text") {
        VX::BoardTextSyncEvent c;
        c.value = text;
        return wrap(c);
    }
    if (kind == "courseware name") {
        VX::CWMetaSyncCmd c;
        c.cw_name = text;
        return wrap(c);
    }
    if (kind == "answer option") {
        VX::AnswerCardSyncCmd c;
        c.options = {QStringLiteral("A"), text};
        return wrap(c);
    }
    if (kind == "score name") {
        VX::ScoreSyncCmd c;
        c.user_name = text;
        return wrap(c);
    }
    if (kind == "slide element") {
        VX::PPTTriggerSyncCommand c;
        c.element_id = text;
        return wrap(c);
    }
    if (kind == "web slide path") {
        VX::PPTH5TriggerSyncCommand c;
        c.xpath = text;
        return wrap(c);
    }
    VX::BoardAudioSyncEvent c;
    c.object_type = 5;
    c.name = text;
    return wrap(c);
}

QString textOf(const QString& kind, const std::shared_ptr<VX::BaseCmd>& cmd)
{
    if (kind == "board text")
        return std::dynamic_pointer_cast<VX::BoardTextSyncEvent>(cmd)->value;
    if (kind == "courseware name")
        return std::dynamic_pointer_cast<VX::CWMetaSyncCmd>(cmd)->cw_name;
    if (kind == "answer option")
        return std::dynamic_pointer_cast<VX::AnswerCardSyncCmd>(cmd)->options.value(1);
    if (kind == "score name")
        return std::dynamic_pointer_cast<VX::ScoreSyncCmd>(cmd)->user_name;
    if (kind == "slide element")
        return std::dynamic_pointer_cast<VX::PPTTriggerSyncCommand>(cmd)->element_id;
    if (kind == "web slide path")
        return std::dynamic_pointer_cast<VX::PPTH5TriggerSyncCommand>(cmd)->xpath;
    return std::dynamic_pointer_cast<VX::BoardAudioSyncEvent>(cmd)->name;
}

} // namespace

class TestSyncTypeConvert : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void roundTrip_data();
    void roundTrip();
    void golden_data();
    void golden();
    void assignedCodes();
    void malformed_data();
    void malformed();
    void refusalDoesNotLogContent();
    void absentKeysTakeDefaults();
    void necessary_data();
    void necessary();
    void unsignedAboveSignedRange();
    void raceWinner_data();
    void raceWinner();
    void raceWinnerOutOfRangeNotWritten();
    void narrowFieldsTakeBothSpellings();
    void twoPointShape();
    void listShapeKeepsEveryPoint();
    void receivedOnlyTypes();
    void chatCutOnDecoding_data();
    void chatCutOnDecoding();
    void chatEncodingDropsBrokenTail();
    void replaceUrl_data();
    void replaceUrl();
    void replaceUrlLogHidesSecrets();
    void decodingRewritesOnlyAddresses();
    void encoderRefusesMismatchedClass();
    void loneSurrogatesReplaced_data();
    void loneSurrogatesReplaced();
};

void TestSyncTypeConvert::initTestCase()
{
    VX::setLogFlags(0);
    VX::setLogSink(captureSink);
}

void TestSyncTypeConvert::init()
{
    capturedLog().clear();
}

void TestSyncTypeConvert::roundTrip_data()
{
    QTest::addColumn<std::shared_ptr<VX::BaseCmd>>("cmd");

    VX::ChatEvent chat;
    chat.uid = kBigUid;
    chat.to_uid = 0x80000001u;
    VX::setChatMsg(chat, QString::fromUtf8("h\xc3\xa9llo \xe4\xb8\xad \"quoted\" \\ / \x01"));
    QTest::newRow("1 chat") << wrap(chat);

    VX::HandupCmd handup;
    handup.uid = kBigUid;
    QTest::newRow("2 handup") << wrap(handup);

    VX::WindowStateSyncCmd window;
    window.state = -3;
    QTest::newRow("3 window") << wrap(window);

    VX::CWMetaSyncCmd meta;
    meta.cw_id = 12;
    meta.cw_zorder = 3;
    meta.cw_type = 4;
    meta.cw_flags = 2;
    meta.uid = kBigUid;
    meta.cw_name = QString::fromUtf8("\xe8\xaf\xbe\xe4\xbb\xb6.pptx");
    meta.cw_netpath = QStringLiteral("/net/a");
    meta.cw_ori_url = QStringLiteral("https://files.classroom.example.com/o.pptx");
    meta.cw_conv_url = QStringLiteral("https://files.classroom.example.com/c.pdf");
    meta.cw_package_url = QStringLiteral("https://files.classroom.example.com/p.zip");
    meta.bookmark = {{1, QStringLiteral("one")}, {7, QStringLiteral("seven")}};
    QTest::newRow("4 meta") << wrap(meta);

    VX::MainViewSyncCommand mainView;
    mainView.cw_id = 1;
    mainView.cw_zorder = 2;
    mainView.pos = 5400;
    QTest::newRow("5.2 main view") << wrap(mainView);

    VX::PPTSyncCommand ppt;
    ppt.cw_id = 2;
    ppt.step = 3;
    ppt.slide = 9;
    ppt.flag = 1;
    QTest::newRow("5.3 slide deck") << wrap(ppt);

    VX::PDFSyncCommand pdf;
    pdf.cw_id = 11;
    pdf.page = 4;
    pdf.offset = -20;
    QTest::newRow("5.4 pdf") << wrap(pdf);

    VX::MediaSyncCommand media;
    media.cw_id = 13;
    media.pos = 120000;
    media.flag = 2;
    media.necessary = false;
    QTest::newRow("5.5 media") << wrap(media);

    VX::H5CWSyncCommand h5;
    h5.cw_id = 14;
    h5.total_page = 20;
    h5.curr_page = 6;
    h5.flag = 1;
    QTest::newRow("5.6 web") << wrap(h5);

    VX::BoardTagSyncEvent tag;
    tag.object_id = 5000;
    tag.creator_id = kBigUid;
    tag.base = 5000;
    tag.limit = 5999;
    QTest::newRow("5.1.0 tag") << wrap(tag);

    VX::BoardTextSyncEvent text;
    text.cw_id = 1;
    text.z = 77;
    text.page = 2;
    text.object_id = -2;
    text.creator_id = 9;
    text.pos_x = 1200;
    text.pos_y = -1;
    text.width = 300;
    text.height = -300;
    text.color = -1;
    text.value = QString::fromUtf8("line1\nline2 \xe2\x9c\x93");
    text.font_size = 24;
    QTest::newRow("5.1.1 text") << wrap(text);

    VX::BoardPictureSyncEvent picture;
    picture.object_id = 32767;
    picture.pos_x = 10;
    picture.pos_y = 20;
    picture.width = 1920;
    picture.height = 1080;
    picture.path = QStringLiteral("https://img.classroom.example.com/a.png");
    picture.angle = 270;
    QTest::newRow("5.1.2 picture") << wrap(picture);

    VX::BoardShapeSyncEvent line;
    line.object_type = 3;
    line.type = 2;
    line.width = 3;
    line.style = 2;
    line.color = 5;
    line.points = {{0, 100, 200}, {1, 19200, 10800}};
    QTest::newRow("5.1.3 two-point shape") << wrap(line);

    VX::BoardShapeSyncEvent polyline;
    polyline.object_type = 4;
    polyline.type = 52;
    polyline.width = 1;
    polyline.style = 1;
    polyline.color = 0;
    polyline.points = {{0, 1, 2}, {0, 3, 4}, {1, 5, 6}, {2, -7, -8}};
    QTest::newRow("5.1.4 list shape") << wrap(polyline);

    VX::BoardAudioSyncEvent audio;
    audio.object_type = 5;
    audio.key = 1;
    audio.pos = -1;
    audio.time = 360000;
    audio.loop = true;
    audio.play = false;
    audio.name = QStringLiteral("song.mp3");
    audio.url = QStringLiteral("https://media.classroom.example.com/song.mp3");
    audio.pos_x = 40;
    audio.pos_y = 50;
    QTest::newRow("5.1.5 audio") << wrap(audio);

    VX::BoardVideoSyncEvent video;
    video.object_type = 6;
    video.key = 2;
    video.play = true;
    video.name = QStringLiteral("clip.mp4");
    video.url = QStringLiteral("https://media.classroom.example.com/clip.mp4");
    video.icon = QStringLiteral("/tmp/cover.png");
    QTest::newRow("5.1.6 video") << wrap(video);

    VX::BoardPlayerSyncEvent player;
    player.object_type = 7;
    player.key = 2;
    player.mid = 65535;
    player.max = true;
    player.width = 640;
    player.height = 360;
    player.url = QStringLiteral("https://media.classroom.example.com/p.mp4");
    QTest::newRow("5.1.7 player") << wrap(player);

    VX::BoardStickerSyncEvent sticker;
    sticker.type = 3;
    sticker.color = 8;
    sticker.width = 200;
    sticker.height = 150;
    sticker.pos_x = 1000;
    sticker.pos_y = 2000;
    sticker.z = -1;
    QTest::newRow("5.1.8 sticker") << wrap(sticker);

    VX::CWTotalStateSyncCmd total;
    total.max_id = 42;
    QTest::newRow("6 total") << wrap(total);

    VX::PraiseCmd praise;
    praise.uid = 0xFFFFFFFFu;
    QTest::newRow("7 praise") << wrap(praise);

    VX::ReportEchoCmd echo;
    echo.uid = 123;
    echo.to_uid = 123;
    QTest::newRow("8 echo") << wrap(echo);

    VX::UserCameraStateCmd camera;
    camera.data = {{kBigUid, 100, 200, 0, 3, 320, 240}, {17, -5, 6, 1, 0, 160, 120}};
    QTest::newRow("9 camera") << wrap(camera);

    VX::RotateStageData rotate;
    rotate.is_on = true;
    rotate.time = 12;
    QTest::newRow("10 rotate") << wrap(rotate);

    QTest::newRow("11 ranking") << wrap(VX::PraiseRankingData());

    VX::AnswerCardSyncCmd card;
    card.options = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    card.results = {QStringLiteral("B")};
    card.type = 2;
    QTest::newRow("12 answer card") << wrap(card);

    VX::ScoreSyncCmd score;
    score.uid = kBigUid;
    score.user_name = QStringLiteral("Ann");
    score.item_url = QStringLiteral("https://cdn.classroom.example.com/star.png");
    QTest::newRow("13 score") << wrap(score);

    VX::GadgetDestroyCmd gadget;
    gadget.type = 3;
    QTest::newRow("20 gadget") << wrap(gadget);

    VX::DiceGadgetPlayCmd dice;
    dice.number = 250;
    QTest::newRow("21 dice") << wrap(dice);

    VX::RaceGadgetStartCmd race;
    race.uid = kBigUid;
    race.student = 200;
    QTest::newRow("22 race start") << wrap(race);

    VX::RaceGadgetFinishCmd finish;
    finish.uid = 8;
    QTest::newRow("23 race finish") << wrap(finish);

    VX::RaceGadgetFinishCmd nobody;
    nobody.uid = -1;
    QTest::newRow("23 race finish, nobody") << wrap(nobody);

    VX::RaceGadgetFinishCmd fresh;
    QTest::newRow("23 race finish, no winner yet") << wrap(fresh);

    VX::RaceGadgetFinishCmd topWinner;
    topWinner.uid = 4294967295LL;
    QTest::newRow("23 race finish, top uid") << wrap(topWinner);

    VX::TimerGadgetStartCmd timer;
    timer.time = 300;
    QTest::newRow("24 timer") << wrap(timer);

    VX::PPTTriggerSyncCommand trigger;
    trigger.cw_id = 0x10005;
    trigger.element_id = QStringLiteral("shape-3");
    trigger.flag = 1;
    trigger.value = -9;
    QTest::newRow("30 slide trigger") << wrap(trigger);

    VX::PPTH5TriggerSyncCommand h5Trigger;
    h5Trigger.xpath = QStringLiteral("/html/body/div[2]");
    h5Trigger.cw_id = 15;
    h5Trigger.slide = 4;
    QTest::newRow("31 web slide trigger") << wrap(h5Trigger);

    VX::AnswerSheetUserCmd sheetUser;
    sheetUser.id = kBigUid;
    sheetUser.page = 999;
    QTest::newRow("40 sheet user") << wrap(sheetUser);

    VX::AnswerSheetBoardCmd sheetBoard;
    sheetBoard.boardId = -32768;
    QTest::newRow("41 sheet board") << wrap(sheetBoard);

    VX::AnswerSheetActionCmd sheetAction;
    sheetAction.page = 3;
    sheetAction.action = 2;
    QTest::newRow("42 sheet action") << wrap(sheetAction);

    VX::PKMetaSyncCmd pk;
    pk.available = false;
    pk.user_info_length = 9;
    pk.groups = {{0, 12}, {1, 30}};
    QTest::newRow("44 contest") << wrap(pk);

    QTest::newRow("46 pre-open camera") << wrap(VX::PreOpenCameraCmd());

    VX::HandupCmd versioned;
    versioned.ver = 3;
    versioned.to_uid = 0xFFFFFFFFu;
    QTest::newRow("envelope fields") << wrap(versioned);
}

void TestSyncTypeConvert::roundTrip()
{
    QFETCH(std::shared_ptr<VX::BaseCmd>, cmd);
    const QByteArray bytes = VX::serializeSyncCmd(*cmd);
    QVERIFY(!bytes.isEmpty());
    QVERIFY2(!bytes.contains('\n'), bytes.constData());

    const std::shared_ptr<VX::BaseCmd> back = VX::parseSyncCmd(bytes);
    QVERIFY2(back, bytes.constData());
    const VX::BaseCmd& original = *cmd;
    const VX::BaseCmd& decoded = *back;
    QCOMPARE(QByteArray(typeid(decoded).name()), QByteArray(typeid(original).name()));
    QCOMPARE(back->type, cmd->type);
    QCOMPARE(back->ver, cmd->ver);
    QCOMPARE(back->to_uid, cmd->to_uid);
    // Every field travels, so writing the decoded record gives the same text.
    QCOMPARE(VX::serializeSyncCmd(*back), bytes);
    QCOMPARE(countLog(QStringLiteral("refused")), 0);
}

void TestSyncTypeConvert::golden_data()
{
    QTest::addColumn<std::shared_ptr<VX::BaseCmd>>("cmd");
    QTest::addColumn<QByteArray>("expected");

    VX::HandupCmd handup;
    handup.uid = 7;
    QTest::newRow("handup") << wrap(handup) << j("{'data':{'uid':7},'to_uid':0,'type':2,'ver':1}");

    VX::HandupCmd bigHandup;
    bigHandup.uid = 3000000000u;
    QTest::newRow("member id above 2^31")
        << wrap(bigHandup) << j("{'data':{'uid':-1294967296},'to_uid':0,'type':2,'ver':1}");

    QTest::newRow("ranking") << wrap(VX::PraiseRankingData())
                             << j("{'data':{},'to_uid':0,'type':11,'ver':1}");

    VX::RotateStageData rotate;
    rotate.is_on = true;
    rotate.time = 12;
    QTest::newRow("rotate")
        << wrap(rotate) << j("{'data':{'is_on':true,'time':12},'to_uid':0,'type':10,'ver':1}");

    VX::ScoreSyncCmd score;
    score.uid = 4294967295u;
    score.user_name = QStringLiteral("Bo");
    QTest::newRow("score uid unsigned")
        << wrap(score)
        << j("{'data':{'item_url':'','uid':4294967295,'user_name':'Bo'},'to_uid':0,'type':13,'ver':1}");

    VX::MediaSyncCommand media;
    media.cw_id = 3;
    media.pos = 5;
    media.flag = 1;
    media.necessary = false;
    QTest::newRow("media")
        << wrap(media)
        << j("{'data':{'cw_cmd_type':5,'cw_id':3,'cw_zorder':0,"
             "'detail':{'flag':1,'necessary':false,'pos':5}},'to_uid':0,'type':5,'ver':1}");

    VX::BoardShapeSyncEvent line;
    line.object_type = 3;
    line.cw_id = 1;
    line.object_id = 301;
    line.creator_id = 9;
    line.z = 4;
    line.type = 1;
    line.width = 2;
    line.style = 1;
    line.color = 3;
    line.points = {{0, 10, 20}, {0, 30, 40}};
    QTest::newRow("two-point shape")
        << wrap(line)
        << j("{'data':{'cw_cmd_type':1,'cw_id':1,'cw_zorder':0,'detail':{'color':3,'creator_id':9,"
             "'object_id':301,'object_type':3,'page':0,'point1':{'p':0,'x':10,'y':20},"
             "'point2':{'p':0,'x':30,'y':40},'style':1,'type':1,'width':2,'z':4}},"
             "'to_uid':0,'type':5,'ver':1}");

    VX::PPTH5TriggerSyncCommand h5Trigger;
    h5Trigger.xpath = QStringLiteral("/a");
    h5Trigger.cw_zorder = 8;
    QTest::newRow("web slide trigger")
        << wrap(h5Trigger)
        << j("{'data':{'cw_id':-1,'slide':0,'xpath':'/a'},'to_uid':0,'type':31,'ver':1}");

    VX::ChatEvent chat;
    chat.uid = 5;
    VX::setChatMsg(chat, QString::fromUtf8("caf\xc3\xa9"));
    QTest::newRow("chat")
        << wrap(chat) << QByteArray("{\"data\":{\"msg\":\"caf\xc3\xa9\",\"uid\":5},\"to_uid\":0,\"type\":1,\"ver\":1}");

    VX::RaceGadgetFinishCmd nobody;
    nobody.uid = -1;
    QTest::newRow("race winner nobody")
        << wrap(nobody) << j("{'data':{'uid':-1},'to_uid':0,'type':23,'ver':1}");

    VX::RaceGadgetFinishCmd fresh;
    QTest::newRow("race winner not set yet")
        << wrap(fresh) << j("{'data':{'uid':0},'to_uid':0,'type':23,'ver':1}");

    VX::RaceGadgetFinishCmd winner;
    winner.uid = 3000000000LL;
    QTest::newRow("race winner above 2^31")
        << wrap(winner) << j("{'data':{'uid':3000000000},'to_uid':0,'type':23,'ver':1}");

    VX::DiceGadgetPlayCmd dice;
    dice.number = 255;
    QTest::newRow("unsigned byte") << wrap(dice)
                                   << j("{'data':{'number':255},'to_uid':0,'type':21,'ver':1}");

    VX::BoardTextSyncEvent text;
    text.color = -1;
    text.object_id = -2;
    QTest::newRow("signed narrow fields")
        << wrap(text)
        << j("{'data':{'cw_cmd_type':1,'cw_id':0,'cw_zorder':0,'detail':{'color':-1,'creator_id':0,"
             "'font_size':0,'height':0,'object_id':-2,'object_type':1,'page':0,'pos_x':0,'pos_y':0,"
             "'value':'','width':0,'z':0}},'to_uid':0,'type':5,'ver':1}");
}

void TestSyncTypeConvert::golden()
{
    QFETCH(std::shared_ptr<VX::BaseCmd>, cmd);
    QFETCH(QByteArray, expected);
    QCOMPARE(VX::serializeSyncCmd(*cmd), expected);
}

void TestSyncTypeConvert::assignedCodes()
{
    // Every assigned code decodes from a bare envelope, except a courseware state,
    // which needs its cw_cmd_type; nothing else does.
    QList<int> assigned;
    for (int code = -3; code <= 300; ++code) {
        const QByteArray bytes = j("{'type':%1}").replace("%1", QByteArray::number(code));
        const std::shared_ptr<VX::BaseCmd> cmd = VX::parseSyncCmd(bytes);
        if (cmd) {
            QCOMPARE(cmd->type, code);
            assigned << code;
        }
    }
    const QList<int> expected{1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 20, 21, 22, 23, 24,
                              30, 31, 40, 41, 42, 43, 44, 45, 46};
    QCOMPARE(assigned, expected);
}

void TestSyncTypeConvert::malformed_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not json") << QByteArray("hello");
    QTest::newRow("truncated") << j("{'type':2,'data':{'uid':7}");
    QTest::newRow("trailing garbage") << j("{'type':2}x");
    QTest::newRow("array") << j("[{'type':2}]");
    QTest::newRow("number") << QByteArray("2");
    QTest::newRow("string") << j("'type'");
    QTest::newRow("bad utf-8") << QByteArray("{\"type\":1,\"data\":{\"msg\":\"\xff\xfe\"}}");
    QTest::newRow("no type") << j("{'data':{'uid':7}}");
    QTest::newRow("type as string") << j("{'type':'2','data':{'uid':7}}");
    QTest::newRow("type as bool") << j("{'type':true}");
    QTest::newRow("type null") << j("{'type':null}");
    QTest::newRow("type fraction") << j("{'type':2.5}");
    QTest::newRow("type out of range") << j("{'type':4294967298}");
    QTest::newRow("type 0") << j("{'type':0}");
    QTest::newRow("type 14") << j("{'type':14}");
    QTest::newRow("type 19") << j("{'type':19}");
    QTest::newRow("type 25") << j("{'type':25}");
    QTest::newRow("type 32") << j("{'type':32}");
    QTest::newRow("type 39") << j("{'type':39}");
    QTest::newRow("type 47") << j("{'type':47}");
    QTest::newRow("type -1") << j("{'type':-1}");
    QTest::newRow("data not object") << j("{'type':2,'data':[7]}");
    QTest::newRow("race winner -2") << j("{'type':23,'data':{'uid':-2}}");
    QTest::newRow("race winner 2^32") << j("{'type':23,'data':{'uid':4294967296}}");
    QTest::newRow("race winner as string") << j("{'type':23,'data':{'uid':'7'}}");
    QTest::newRow("race winner fraction") << j("{'type':23,'data':{'uid':1.5}}");
    QTest::newRow("data as string") << j("{'type':11,'data':'x'}");
    QTest::newRow("uid as string") << j("{'type':2,'data':{'uid':'7'}}");
    QTest::newRow("uid as bool") << j("{'type':7,'data':{'uid':true}}");
    QTest::newRow("uid null") << j("{'type':7,'data':{'uid':null}}");
    QTest::newRow("uid fraction") << j("{'type':2,'data':{'uid':7.5}}");
    QTest::newRow("uid above 32 bits") << j("{'type':2,'data':{'uid':4294967296}}");
    QTest::newRow("uid below int32") << j("{'type':2,'data':{'uid':-2147483649}}");
    QTest::newRow("int32 above range") << j("{'type':24,'data':{'time':2147483648}}");
    QTest::newRow("huge number") << j("{'type':24,'data':{'time':1e300}}");
    QTest::newRow("camera x fraction") << j("{'type':9,'data':{'data':[{'uid':1,'x':1.5}]}}");
    QTest::newRow("camera tile not object") << j("{'type':9,'data':{'data':[1]}}");
    QTest::newRow("camera list not array") << j("{'type':9,'data':{'data':{}}}");
    QTest::newRow("string as number") << j("{'type':13,'data':{'user_name':5}}");
    QTest::newRow("bool as number") << j("{'type':10,'data':{'is_on':1}}");
    QTest::newRow("options not array") << j("{'type':12,'data':{'options':{}}}");
    QTest::newRow("option not string") << j("{'type':12,'data':{'options':['A',1]}}");
    QTest::newRow("bookmark not object") << j("{'type':4,'data':{'bookmark':['x']}}");
    QTest::newRow("group id fraction") << j("{'type':44,'data':{'groups':[{'id':0.5}]}}");
    QTest::newRow("chat msg not string") << j("{'type':1,'data':{'uid':1,'msg':7}}");
    QTest::newRow("dice above a byte") << j("{'type':21,'data':{'number':256}}");
    QTest::newRow("to_uid as string") << j("{'type':2,'to_uid':'1','data':{}}");
    QTest::newRow("to_uid above 32 bits") << j("{'type':2,'to_uid':4294967296,'data':{}}");
    QTest::newRow("ver fraction") << j("{'type':2,'ver':1.5,'data':{}}");
    QTest::newRow("detail not object") << j("{'type':5,'data':{'cw_cmd_type':2,'detail':3}}");
    QTest::newRow("no cw_cmd_type") << j("{'type':5,'data':{'cw_id':1}}");
    QTest::newRow("cw_cmd_type 7") << j("{'type':5,'data':{'cw_cmd_type':7,'detail':{}}}");
    QTest::newRow("cw_cmd_type 31 as type 5")
        << j("{'type':5,'data':{'cw_cmd_type':31,'detail':{}}}");
    QTest::newRow("cw_cmd_type as string") << j("{'type':5,'data':{'cw_cmd_type':'2'}}");
    QTest::newRow("object_type 9")
        << j("{'type':5,'data':{'cw_cmd_type':1,'detail':{'object_type':9}}}");
    QTest::newRow("object_type -1")
        << j("{'type':5,'data':{'cw_cmd_type':1,'detail':{'object_type':-1}}}");
    QTest::newRow("object_type above a byte")
        << j("{'type':5,'data':{'cw_cmd_type':1,'detail':{'object_type':259}}}");
    QTest::newRow("page above 16 bits")
        << j("{'type':5,'data':{'cw_cmd_type':1,'detail':{'object_type':1,'page':70000}}}");
    QTest::newRow("object_id above 16 bits")
        << j("{'type':5,'data':{'cw_cmd_type':1,'detail':{'object_type':2,'object_id':65536}}}");
    QTest::newRow("color above a byte")
        << j("{'type':5,'data':{'cw_cmd_type':1,'detail':{'object_type':8,'color':256}}}");
    QTest::newRow("creator as string")
        << j("{'type':5,'data':{'cw_cmd_type':1,'detail':{'object_type':0,'creator_id':'9'}}}");
    QTest::newRow("shape without points")
        << j("{'type':5,'data':{'cw_cmd_type':1,'detail':{'object_type':3,'type':1}}}");
    QTest::newRow("shape without point2")
        << j("{'type':5,'data':{'cw_cmd_type':1,'detail':{'object_type':3,'point1':{'p':0,'x':1,'y':2}}}}");
    QTest::newRow("shape point as array")
        << j("{'type':5,'data':{'cw_cmd_type':1,'detail':{'object_type':3,'point1':[0,1,2],"
             "'point2':{'p':0,'x':1,'y':2}}}}");
    QTest::newRow("shape point fraction")
        << j("{'type':5,'data':{'cw_cmd_type':1,'detail':{'object_type':3,'point1':{'x':0.5},"
             "'point2':{}}}}");
    QTest::newRow("list shape point not object")
        << j("{'type':5,'data':{'cw_cmd_type':1,'detail':{'object_type':4,'points':[{},5]}}}");
    QTest::newRow("media loop as number")
        << j("{'type':5,'data':{'cw_cmd_type':1,'detail':{'object_type':5,'loop':1}}}");
    QTest::newRow("media url as number")
        << j("{'type':5,'data':{'cw_cmd_type':1,'detail':{'object_type':6,'url':1}}}");
    QTest::newRow("necessary as string")
        << j("{'type':5,'data':{'cw_cmd_type':5,'detail':{'necessary':'no'}}}");
    QTest::newRow("necessary fraction")
        << j("{'type':5,'data':{'cw_cmd_type':5,'detail':{'necessary':0.5}}}");
    QTest::newRow("cw_id fraction") << j("{'type':5,'data':{'cw_cmd_type':2,'cw_id':1.25}}");
    QTest::newRow("device bits above 32 bits") << j("{'type':45,'data':{'state_bits':4294967296}}");

    // The text itself must be strict JSON.
    QTest::newRow("repeated key") << j("{'type':2,'data':{'uid':1,'uid':2}}");
    QTest::newRow("lone surrogate") << j("{'type':1,'data':{'msg':'a\\ud800b'}}");
}

void TestSyncTypeConvert::malformed()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!VX::parseSyncCmd(bytes));
    QCOMPARE(countLog(QStringLiteral("parseSyncCmd refused")), 1);
    for (const LogLine& line : capturedLog()) {
        if (line.text.contains(QStringLiteral("parseSyncCmd refused")))
            QCOMPARE(line.level, int(VX::LOG_LEVEL_WARNING));
    }
}

void TestSyncTypeConvert::refusalDoesNotLogContent()
{
    QVERIFY(!VX::parseSyncCmd(j("{'type':1,'data':{'uid':'x','msg':'my private words'}}")));
    QCOMPARE(countLog(QStringLiteral("parseSyncCmd refused")), 1);
    QCOMPARE(countLog(QStringLiteral("private")), 0);
    QCOMPARE(countLog(QStringLiteral("\"uid\"")), 1); // the line names the key
}

void TestSyncTypeConvert::absentKeysTakeDefaults()
{
    const auto handup = decodeAs<VX::HandupCmd>(j("{'type':2,'data':{'uid':7}}"));
    QVERIFY(handup);
    QCOMPARE(handup->uid, 7u);
    QCOMPARE(handup->to_uid, 0u);
    QCOMPARE(handup->ver, 0);

    const auto tag = decodeAs<VX::BoardTagSyncEvent>(j("{'type':5,'data':{'cw_cmd_type':1}}"));
    QVERIFY(tag);
    QCOMPARE(tag->object_type, qint8(0));
    QCOMPARE(tag->object_id, qint16(0));
    QCOMPARE(tag->creator_id, 0u);
    QCOMPARE(tag->base, 0);
    QCOMPARE(tag->limit, 0);
    QCOMPARE(tag->cw_id, 0);
    QVERIFY(!tag->is_live);

    // Table defaults, not the constructor's.
    const auto ppt = decodeAs<VX::PPTSyncCommand>(j("{'type':5,'data':{'cw_cmd_type':3,'detail':{'flag':1}}}"));
    QVERIFY(ppt);
    QCOMPARE(ppt->step, 0);
    QCOMPARE(ppt->slide, 0);
    QCOMPARE(ppt->flag, 1);

    const auto trigger = decodeAs<VX::PPTTriggerSyncCommand>(j("{'type':30,'data':{}}"));
    QVERIFY(trigger);
    QCOMPARE(trigger->cw_id, 0);

    const auto h5Trigger = decodeAs<VX::PPTH5TriggerSyncCommand>(j("{'type':31}"));
    QVERIFY(h5Trigger);
    QCOMPARE(h5Trigger->cw_id, 0);
    QCOMPARE(h5Trigger->cw_cmd_type, 31);

    const auto pk = decodeAs<VX::PKMetaSyncCmd>(j("{'type':44,'data':{'groups':[{'praise_count':3},{'id':1}]}}"));
    QVERIFY(pk);
    QVERIFY(pk->available);
    QCOMPARE(pk->user_info_length, 0);
    QCOMPARE(pk->groups.size(), 2);
    QCOMPARE(pk->groups.at(0).id, -1);
    QCOMPARE(pk->groups.at(0).praise_count, 3);
    QCOMPARE(pk->groups.at(1).id, 1);
    QCOMPARE(pk->groups.at(1).praise_count, 0);

    const auto ranking = decodeAs<VX::PraiseRankingData>(j("{'type':11,'to_uid':5,'ver':1}"));
    QVERIFY(ranking);
    QCOMPARE(ranking->to_uid, 5u);
    QCOMPARE(ranking->ver, 1);

    // Keys the table does not know are ignored.
    const auto praise = decodeAs<VX::PraiseCmd>(j("{'type':7,'data':{'uid':4,'extra':[1,{}]},'more':'x'}"));
    QVERIFY(praise);
    QCOMPARE(praise->uid, 4u);

    // A whole number written with a fraction part is still whole.
    const auto timer = decodeAs<VX::TimerGadgetStartCmd>(j("{'type':24,'data':{'time':30.0}}"));
    QVERIFY(timer);
    QCOMPARE(timer->time, 30);
    QCOMPARE(countLog(QStringLiteral("refused")), 0);
}

void TestSyncTypeConvert::necessary_data()
{
    QTest::addColumn<QByteArray>("detail");
    QTest::addColumn<bool>("expected");
    QTest::newRow("false") << j("'necessary':false") << false;
    QTest::newRow("true") << j("'necessary':true") << true;
    QTest::newRow("number 0") << j("'necessary':0") << false;
    QTest::newRow("number 1") << j("'necessary':1") << true;
    QTest::newRow("number 5") << j("'necessary':5") << true;
    QTest::newRow("absent") << j("'pos':3") << true;
}

void TestSyncTypeConvert::necessary()
{
    QFETCH(QByteArray, detail);
    QFETCH(bool, expected);
    const auto media = decodeAs<VX::MediaSyncCommand>(
        j("{'type':5,'data':{'cw_cmd_type':5,'detail':{%1}}}").replace("%1", detail));
    QVERIFY(media);
    QCOMPARE(media->necessary, expected);

    // What is written reads back the same.
    VX::MediaSyncCommand cmd;
    cmd.necessary = expected;
    const auto back = decodeAs<VX::MediaSyncCommand>(VX::serializeSyncCmd(cmd));
    QVERIFY(back);
    QCOMPARE(back->necessary, expected);
}

// The race result keeps -1 for nobody; a uid is read unsigned, never as -1.
void TestSyncTypeConvert::raceWinner_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("winner");
    QTest::newRow("nobody") << j("{'type':23,'data':{'uid':-1}}") << qint64(-1);
    QTest::newRow("missing reads as no winner yet") << j("{'type':23,'data':{}}") << qint64(0);
    QTest::newRow("no data") << j("{'type':23}") << qint64(0);
    QTest::newRow("uid 0") << j("{'type':23,'data':{'uid':0}}") << qint64(0);
    QTest::newRow("small uid") << j("{'type':23,'data':{'uid':8}}") << qint64(8);
    QTest::newRow("top uid") << j("{'type':23,'data':{'uid':4294967295}}") << qint64(4294967295LL);
}

void TestSyncTypeConvert::raceWinner()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, winner);
    const auto finish = decodeAs<VX::RaceGadgetFinishCmd>(bytes);
    QVERIFY(finish);
    QCOMPARE(finish->uid, winner);
}

void TestSyncTypeConvert::raceWinnerOutOfRangeNotWritten()
{
    VX::RaceGadgetFinishCmd finish;
    finish.uid = -2;
    QVERIFY(VX::serializeSyncCmd(finish).isEmpty());
    finish.uid = 4294967296LL;
    QVERIFY(VX::serializeSyncCmd(finish).isEmpty());
}

void TestSyncTypeConvert::unsignedAboveSignedRange()
{
    VX::ScoreSyncCmd score;
    score.uid = 4294967295u;
    const QByteArray bytes = VX::serializeSyncCmd(score);
    QVERIFY(bytes.contains("\"uid\":4294967295"));
    const auto scoreBack = decodeAs<VX::ScoreSyncCmd>(bytes);
    QVERIFY(scoreBack);
    QCOMPARE(scoreBack->uid, 4294967295u);

    // Member ids elsewhere travel as their signed 32-bit spelling; both spellings read back.
    const auto negative = decodeAs<VX::PraiseCmd>(j("{'type':7,'data':{'uid':-1294967296}}"));
    QVERIFY(negative);
    QCOMPARE(negative->uid, 3000000000u);
    const auto positive = decodeAs<VX::PraiseCmd>(j("{'type':7,'data':{'uid':3000000000}}"));
    QVERIFY(positive);
    QCOMPARE(positive->uid, 3000000000u);
    const auto scoreNegative = decodeAs<VX::ScoreSyncCmd>(j("{'type':13,'data':{'uid':-1}}"));
    QVERIFY(scoreNegative);
    QCOMPARE(scoreNegative->uid, 4294967295u);

    const auto device = decodeAs<VX::UserDeviceAuthorizationStateCmd>(
        j("{'type':45,'data':{'state_bits':4294967295}}"));
    QVERIFY(device);
    QCOMPARE(device->state_bits, 4294967295u);

    const auto envelope = decodeAs<VX::HandupCmd>(j("{'type':2,'to_uid':2147483648}"));
    QVERIFY(envelope);
    QCOMPARE(envelope->to_uid, 2147483648u);

    VX::BoardTagSyncEvent tag;
    tag.creator_id = 2147483648u;
    const auto tagBack = decodeAs<VX::BoardTagSyncEvent>(VX::serializeSyncCmd(tag));
    QVERIFY(tagBack);
    QCOMPARE(tagBack->creator_id, 2147483648u);
}

void TestSyncTypeConvert::narrowFieldsTakeBothSpellings()
{
    // 16-bit ids written unsigned by some peers read as the same bits.
    const auto picture = decodeAs<VX::BoardPictureSyncEvent>(
        j("{'type':5,'data':{'cw_cmd_type':1,'detail':{'object_type':2,'object_id':65534,'page':-1,"
          "'width':40000}}}"));
    QVERIFY(picture);
    QCOMPARE(picture->object_id, qint16(-2));
    QCOMPARE(picture->page, qint16(-1));
    QCOMPARE(picture->width, qint16(40000 - 65536));

    const auto text = decodeAs<VX::BoardTextSyncEvent>(
        j("{'type':5,'data':{'cw_cmd_type':1,'detail':{'object_type':1,'color':255,'font_size':-128}}}"));
    QVERIFY(text);
    QCOMPARE(text->color, qint8(-1));
    QCOMPARE(text->font_size, qint8(-128));

    const auto race = decodeAs<VX::RaceGadgetStartCmd>(j("{'type':22,'data':{'student':-1}}"));
    QVERIFY(race);
    QCOMPARE(race->student, quint8(255));
}

void TestSyncTypeConvert::twoPointShape()
{
    VX::BoardShapeSyncEvent shape;
    shape.object_type = 3;
    shape.type = 4;
    for (int count : {0, 1, 3}) {
        capturedLog().clear();
        shape.points.clear();
        for (int i = 0; i < count; ++i)
            shape.points.append({0, i, i});
        QVERIFY2(VX::serializeSyncCmd(shape).isEmpty(), qPrintable(QString::number(count)));
        QCOMPARE(countLog(QStringLiteral("two-point shape refused")), 1);
    }

    shape.points = {{1, 2, 3}, {4, 5, 6}};
    const QByteArray bytes = VX::serializeSyncCmd(shape);
    QVERIFY(!bytes.isEmpty());
    QVERIFY(!bytes.contains("\"points\""));
    const auto back = decodeAs<VX::BoardShapeSyncEvent>(bytes);
    QVERIFY(back);
    QCOMPARE(back->object_type, qint8(3));
    QCOMPARE(back->points.size(), 2);
    QCOMPARE(back->points.at(0).p, 1);
    QCOMPARE(back->points.at(0).x, 2);
    QCOMPARE(back->points.at(0).y, 3);
    QCOMPARE(back->points.at(1).p, 4);
    QCOMPARE(back->points.at(1).x, 5);
    QCOMPARE(back->points.at(1).y, 6);

    // Points whose keys are absent read as 0, as any absent number does.
    const auto bare = decodeAs<VX::BoardShapeSyncEvent>(
        j("{'type':5,'data':{'cw_cmd_type':1,'detail':{'object_type':3,'point1':{},'point2':{'x':9}}}}"));
    QVERIFY(bare);
    QCOMPARE(bare->points.size(), 2);
    QCOMPARE(bare->points.at(0).x, 0);
    QCOMPARE(bare->points.at(1).x, 9);
}

void TestSyncTypeConvert::listShapeKeepsEveryPoint()
{
    VX::BoardShapeSyncEvent shape;
    shape.object_type = 4;
    shape.type = 51;
    for (int i = 0; i < 200; ++i)
        shape.points.append({i % 3, i * 10, -i});
    const QByteArray bytes = VX::serializeSyncCmd(shape);
    QVERIFY(!bytes.contains("\"point1\""));
    const auto back = decodeAs<VX::BoardShapeSyncEvent>(bytes);
    QVERIFY(back);
    QCOMPARE(back->object_type, qint8(4));
    QCOMPARE(back->type, 51);
    QCOMPARE(back->points.size(), 200);
    for (int i = 0; i < 200; ++i) {
        QCOMPARE(back->points.at(i).p, i % 3);
        QCOMPARE(back->points.at(i).x, i * 10);
        QCOMPARE(back->points.at(i).y, -i);
    }
}

void TestSyncTypeConvert::receivedOnlyTypes()
{
    const auto afk = decodeAs<VX::UserAFKStateChangedCmd>(j("{'type':43,'data':{'uid':12,'state':1}}"));
    QVERIFY(afk);
    QCOMPARE(afk->uid, 12u);
    QCOMPARE(afk->state, 1);

    VX::UserAFKStateChangedCmd outgoing;
    outgoing.uid = 12;
    QCOMPARE(VX::serializeSyncCmd(outgoing), j("{'data':{},'to_uid':0,'type':43,'ver':1}"));

    VX::UserDeviceAuthorizationStateCmd device;
    device.state_bits = 3;
    QCOMPARE(VX::serializeSyncCmd(device), j("{'data':{},'to_uid':0,'type':45,'ver':1}"));
    const auto bits = decodeAs<VX::UserDeviceAuthorizationStateCmd>(j("{'type':45,'data':{'state_bits':6}}"));
    QVERIFY(bits);
    QCOMPARE(bits->state_bits, 6u);
}

void TestSyncTypeConvert::chatCutOnDecoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    const QString han = QString::fromUtf8("\xe4\xb8\xad");
    QTest::newRow("300 ascii bytes") << QString(300, QLatin1Char('x')) << QByteArray(255, 'x');
    QTest::newRow("100 three-byte characters") << han.repeated(100) << han.repeated(85).toUtf8();
    QTest::newRow("split character dropped")
        << QStringLiteral("ab") + han.repeated(100) << QByteArray("ab") + han.repeated(84).toUtf8();
    QTest::newRow("short") << QStringLiteral("hi") << QByteArray("hi");
}

void TestSyncTypeConvert::chatCutOnDecoding()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QJsonObject data;
    data.insert(QStringLiteral("uid"), 3);
    data.insert(QStringLiteral("msg"), text);
    QJsonObject envelope;
    envelope.insert(QStringLiteral("type"), 1);
    envelope.insert(QStringLiteral("data"), data);
    const auto chat = decodeAs<VX::ChatEvent>(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
    QVERIFY(chat);
    QCOMPARE(chat->uid, 3u);
    QCOMPARE(QByteArray(chat->msg), expected);
    QCOMPARE(chat->msg[255], '\0');
}

void TestSyncTypeConvert::chatEncodingDropsBrokenTail()
{
    // A record filled by hand, cut in the middle of a character and without its zero.
    VX::ChatEvent chat;
    const QByteArray han("\xe4\xb8\xad");
    QByteArray raw = QByteArray("a") + han.repeated(86); // 259 bytes
    std::memcpy(chat.msg, raw.constData(), sizeof(chat.msg));
    const QByteArray bytes = VX::serializeSyncCmd(chat);
    const auto back = decodeAs<VX::ChatEvent>(bytes);
    QVERIFY(back);
    QCOMPARE(QByteArray(back->msg), QByteArray("a") + han.repeated(84));
    QVERIFY(!QString::fromUtf8(bytes).contains(QChar::ReplacementCharacter));
}

void TestSyncTypeConvert::replaceUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    QTest::newRow("older name")
        << QStringLiteral("https://classroom.example.net/a.pdf")
        << QStringLiteral("https://classroom.example.com/a.pdf");
    QTest::newRow("second older name with port")
        << QStringLiteral("http://vxclass.example.org:8080/p/q.png")
        << QStringLiteral("http://classroom.example.com:8080/p/q.png");
    QTest::newRow("host below an older name")
        << QStringLiteral("https://cdn.classroom.example.net/x.mp4?t=1")
        << QStringLiteral("https://cdn.classroom.example.com/x.mp4?t=1");
    QTest::newRow("no path")
        << QStringLiteral("https://classroom.example.net")
        << QStringLiteral("https://classroom.example.com");
    QTest::newRow("upper-case host")
        << QStringLiteral("https://FILES.Classroom.Example.NET/a")
        << QStringLiteral("https://FILES.classroom.example.com/a");
    QTest::newRow("scheme-relative")
        << QStringLiteral("//classroom.example.net/a")
        << QStringLiteral("//classroom.example.com/a");
    QTest::newRow("user info kept")
        << QStringLiteral("ftp://user:pw@classroom.example.net/a")
        << QStringLiteral("ftp://user:pw@classroom.example.com/a");
    QTest::newRow("name in path untouched")
        << QStringLiteral("https://classroom.example.com/classroom.example.net/a")
        << QStringLiteral("https://classroom.example.com/classroom.example.net/a");
    QTest::newRow("name in query untouched")
        << QStringLiteral("https://other.example.com/get?h=classroom.example.net&g=vxclass.example.org")
        << QStringLiteral("https://other.example.com/get?h=classroom.example.net&g=vxclass.example.org");
    QTest::newRow("look-alike host untouched")
        << QStringLiteral("https://myclassroom.example.net/a")
        << QStringLiteral("https://myclassroom.example.net/a");
    QTest::newRow("longer host untouched")
        << QStringLiteral("https://classroom.example.network/a")
        << QStringLiteral("https://classroom.example.network/a");
    QTest::newRow("name in user info untouched")
        << QStringLiteral("https://classroom.example.net@evil.example.com/a")
        << QStringLiteral("https://classroom.example.net@evil.example.com/a");
    QTest::newRow("current name")
        << QStringLiteral("https://classroom.example.com/a.pdf")
        << QStringLiteral("https://classroom.example.com/a.pdf");
    QTest::newRow("no host")
        << QStringLiteral("classroom.example.net/a") << QStringLiteral("classroom.example.net/a");
    QTest::newRow("local path") << QStringLiteral("/home/u/classroom.example.net/a.png")
                                << QStringLiteral("/home/u/classroom.example.net/a.png");
    QTest::newRow("empty") << QString() << QString();
}

void TestSyncTypeConvert::replaceUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QString value = url;
    VX::replaceUrl(value);
    QCOMPARE(value, expected);
    const int logged = countLog(QStringLiteral("replaceUrl:originalUrl="));
    QCOMPARE(logged, url == expected ? 0 : 1);
    if (logged) {
        QCOMPARE(capturedLog().constFirst().level, int(VX::LOG_LEVEL_INFO));
        QVERIFY(capturedLog().constFirst().text.contains(QStringLiteral(",url=")));
    }
    // Once moved, a URL stays.
    capturedLog().clear();
    VX::replaceUrl(value);
    QCOMPARE(value, expected);
    QCOMPARE(countLog(QStringLiteral("replaceUrl")), 0);
}

void TestSyncTypeConvert::replaceUrlLogHidesSecrets()
{
    QString url = QStringLiteral("https://admin:hunter2@files.classroom.example.net/a.pdf?token=abc123#frag");
    VX::replaceUrl(url);
    QCOMPARE(url, QStringLiteral("https://admin:hunter2@files.classroom.example.com/a.pdf?token=abc123#frag"));
    QCOMPARE(capturedLog().size(), 1);
    const QString line = capturedLog().constFirst().text;
    QVERIFY(line.contains(QStringLiteral(
        "replaceUrl:originalUrl=https://files.classroom.example.net/a.pdf,url=https://files.classroom.example.com/a.pdf")));
    QVERIFY(!line.contains(QStringLiteral("hunter2")));
    QVERIFY(!line.contains(QStringLiteral("admin")));
    QVERIFY(!line.contains(QStringLiteral("abc123")));
}

void TestSyncTypeConvert::decodingRewritesOnlyAddresses()
{
    const QString old = QStringLiteral("https://classroom.example.net/f");
    const QString moved = QStringLiteral("https://classroom.example.com/f");

    const auto meta = decodeAs<VX::CWMetaSyncCmd>(
        j("{'type':4,'data':{'cw_ori_url':'https://classroom.example.net/f',"
          "'cw_conv_url':'https://classroom.example.net/f','cw_package_url':'https://classroom.example.net/f',"
          "'cw_netpath':'https://classroom.example.net/f','cw_name':'https://classroom.example.net/f'}}"));
    QVERIFY(meta);
    QCOMPARE(meta->cw_ori_url, moved);
    QCOMPARE(meta->cw_conv_url, moved);
    QCOMPARE(meta->cw_package_url, moved);
    QCOMPARE(meta->cw_netpath, old);
    QCOMPARE(meta->cw_name, old);

    const auto score = decodeAs<VX::ScoreSyncCmd>(
        j("{'type':13,'data':{'item_url':'https://classroom.example.net/f','user_name':'https://classroom.example.net/f'}}"));
    QVERIFY(score);
    QCOMPARE(score->item_url, moved);
    QCOMPARE(score->user_name, old);

    const auto video = decodeAs<VX::BoardVideoSyncEvent>(
        j("{'type':5,'data':{'cw_cmd_type':1,'detail':{'object_type':6,"
          "'url':'https://classroom.example.net/f','icon':'https://classroom.example.net/f'}}}"));
    QVERIFY(video);
    QCOMPARE(video->url, moved);
    QCOMPARE(video->icon, old);

    const auto audio = decodeAs<VX::BoardAudioSyncEvent>(
        j("{'type':5,'data':{'cw_cmd_type':1,'detail':{'object_type':5,'url':'https://classroom.example.net/f'}}}"));
    QVERIFY(audio);
    QCOMPARE(audio->url, moved);

    const auto player = decodeAs<VX::BoardPlayerSyncEvent>(
        j("{'type':5,'data':{'cw_cmd_type':1,'detail':{'object_type':7,'url':'https://classroom.example.net/f'}}}"));
    QVERIFY(player);
    QCOMPARE(player->url, moved);

    const auto picture = decodeAs<VX::BoardPictureSyncEvent>(
        j("{'type':5,'data':{'cw_cmd_type':1,'detail':{'object_type':2,'path':'https://classroom.example.net/f'}}}"));
    QVERIFY(picture);
    QCOMPARE(picture->path, old);

    // The encoder never rewrites.
    VX::ScoreSyncCmd outgoing;
    outgoing.item_url = old;
    QVERIFY(VX::serializeSyncCmd(outgoing).contains("classroom.example.net"));
}

void TestSyncTypeConvert::encoderRefusesMismatchedClass()
{
    // A record whose class cannot carry the fields of its type code is not sent.
    VX::HandupCmd wrong;
    wrong.type = 13;
    QVERIFY(VX::serializeSyncCmd(wrong).isEmpty());
    QCOMPARE(countLog(QStringLiteral("serializeSyncCmd: record refused")), 1);

    VX::BoardTextSyncEvent text;
    text.object_type = 8; // claims to be a sticker
    QVERIFY(VX::serializeSyncCmd(text).isEmpty());

    VX::MainViewSyncCommand view;
    view.cw_cmd_type = 4; // claims to be a PDF state
    QVERIFY(VX::serializeSyncCmd(view).isEmpty());

    // Codes no receiver accepts are not sent either.
    VX::PraiseRankingData unassigned;
    unassigned.type = 99;
    QVERIFY(VX::serializeSyncCmd(unassigned).isEmpty());
    VX::CWStateSyncCmd state;
    state.cw_cmd_type = 9;
    QVERIFY(VX::serializeSyncCmd(state).isEmpty());
    QVERIFY(VX::serializeSyncCmd(VX::CWStateSyncCmd()).isEmpty());
    VX::BoardAudioSyncEvent unset; // the sender forgot to pick 5, 6 or 7
    QVERIFY(VX::serializeSyncCmd(unset).isEmpty());
    QCOMPARE(countLog(QStringLiteral("serializeSyncCmd: record refused")), 7);

    // Codes without data keys carry an empty object.
    QCOMPARE(VX::serializeSyncCmd(VX::PreOpenCameraCmd()), j("{'data':{},'to_uid':0,'type':46,'ver':1}"));
}


// A lone UTF-16 surrogate in any text field leaves as U+FFFD, so the record reads back;
// a proper pair leaves unchanged.
void TestSyncTypeConvert::loneSurrogatesReplaced_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sent");
    const QChar high(0xD83D), low(0xDE00), bad(QChar::ReplacementCharacter);
    const QString pair = QString(high) + low;
    QTest::newRow("high at the end") << "board text" << QString("ab") + high << QString("ab") + bad;
    QTest::newRow("low alone") << "board text" << QString(low) << QString(bad);
    QTest::newRow("pair reversed") << "board text" << QString(low) + high << QString(bad) + bad;
    QTest::newRow("high before a letter") << "board text" << QString(high) + "x" << QString(bad) + "x";
    QTest::newRow("two highs, then a pair") << "board text" << QString(high) + pair << QString(bad) + pair;
    QTest::newRow("pair kept") << "board text" << "a" + pair + "b" << "a" + pair + "b";
    for (const char* kind : {"courseware name", "answer option", "score name", "slide element", "web slide path",
                             "media name"})
        QTest::newRow(kind) << kind << QString("n") + high + "m" << QString("n") + bad + "m";
}

void TestSyncTypeConvert::loneSurrogatesReplaced()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, sent);
    const QByteArray bytes = VX::serializeSyncCmd(*recordWithText(kind, text));
    QVERIFY(!bytes.isEmpty());
    QVERIFY2(!bytes.toLower().contains("\\ud8") && !bytes.toLower().contains("\\ude"), bytes.constData());
    const std::shared_ptr<VX::BaseCmd> back = VX::parseSyncCmd(bytes);
    QVERIFY2(back, bytes.constData());
    QCOMPARE(textOf(kind, back), sent);
}

VX_TEST_CORE_MAIN(TestSyncTypeConvert)
#include "tst_synctypeconvert.moc"
