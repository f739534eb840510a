/*
 * Turns sync records into compact JSON envelopes and back again. Writing starts in
 * serializeSyncCmd, where writeData picks the record class by its type code and type 5 descends
 * through writeCoursewareState to writeBoardEvent; the finished envelope is then mended and turned
 * into bytes. Reading mirrors that path through readData, readCoursewareState and readBoardEvent,
 * all sharing one Reader that remembers the first bad field, and parseSyncCmd hands out a record
 * only if none was bad. The keys and codes of the two directions must stay in step, because a key
 * missing on arrival is no error and just yields a default. Reading also moves URLs from older
 * hosts to the current one, and chat text is fitted to its fixed buffer without splitting a UTF-8
 * character.
 */
#include "kevrin/room/synctypeconvert.h"

#include "base/logfront.h"
#include "base/strictjsonparser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPair>
#include <QVector>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace VX {

namespace {

// One byte of the buffer is reserved for the closing zero, so a buffer of 100 bytes would carry at
// most 99 bytes of text. The limit counts UTF-8 bytes, not characters.
constexpr int kChatTextBytes = int(sizeof(ChatEvent::msg)) - 1;

// ---------------------------------------------------------------------------
// Writing

// Integers travel as signed 32-bit numbers: narrow fields are widened (by sign or
// by zeros), unsigned 32-bit ones keep their bits and may read as negative.
template <typename T>
QJsonValue num(T value)
{
    // Stops the build for a 64-bit field, whose upper half the cast below would drop without
    // notice.
    static_assert(std::is_integral_v<T> && sizeof(T) <= 4, "integer field expected");
    // An unsigned 200 in a byte stays 200, while an unsigned 4294967295 goes out as -1.
    // Reader::num undoes the second case by keeping the low bits.
    return QJsonValue(static_cast<qint32>(value));
}

// Checks the range that readData accepts for type 23, so a winner our own reader would refuse is
// not sent. The value keeps its 64-bit form, since in 32 bits the uid 4294967295 would become the
// same number as -1.
bool raceWinnerValid(qint64 uid)
{
    return uid >= -1 && uid <= qint64(std::numeric_limits<quint32>::max());
}

// Text fields: a lone UTF-16 surrogate would be written as an escape every reader of ours
// refuses, so the record would reach the room and no member. It becomes U+FFFD; pairs stay.
bool mendSurrogates(QString* text)
{
    // Tells the caller whether anything was replaced, so unchanged strings need not be written
    // back into their container.
    bool changed = false;
    for (int i = 0; i < text->size(); ++i) {
        const QChar c = text->at(i);
        if (!c.isSurrogate())
            continue;
        // A high surrogate directly followed by a low one is a valid pair and both halves are
        // skipped. What falls through is a low one with no high before it, or a high one at the
        // end of the text or before some other character: D83D DE00 stays, D83D 0061 becomes FFFD
        // 0061.
        if (c.isHighSurrogate() && i + 1 < text->size() && text->at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        (*text)[i] = QChar(QChar::ReplacementCharacter);
        changed = true;
    }
    return changed;
}

// Declared ahead because mendObject and mendValue call each other to reach nested values.
bool mendValue(QJsonValue* value);

// Mends the values of one object in place and reports whether any of them changed. The nested
// levels are handled by mendValue, so one call on the envelope covers the whole record.
bool mendObject(QJsonObject* object)
{
    // Changes are collected first and inserted after the loop, because inserting into the object
    // while walking it could invalidate the iterators.
    QVector<QPair<QString, QJsonValue>> mended;
    for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
        QJsonValue v = it.value();
        if (mendValue(&v))
            mended.append({it.key(), v});
    }
    for (const auto& entry : qAsConst(mended))
        object->insert(entry.first, entry.second);
    return !mended.isEmpty();
}

// Rebuilds only what holds a lone surrogate: most records have none.
bool mendValue(QJsonValue* value)
{
    if (value->isString()) {
        QString text = value->toString();
        if (!mendSurrogates(&text))
            return false;
        *value = text;
        return true;
    }
    // toObject and toArray give copies, so a mended container has to be assigned back to the
    // value; without that the change would be lost.
    if (value->isObject()) {
        QJsonObject object = value->toObject();
        if (!mendObject(&object))
            return false;
        *value = object;
        return true;
    }
    if (value->isArray()) {
        QJsonArray array = value->toArray();
        bool changed = false;
        // Walking by index lets an element be replaced during the loop, since the replacement
        // leaves the size and the other positions as they were.
        for (int i = 0; i < array.size(); ++i) {
            QJsonValue v = array.at(i);
            if (mendValue(&v)) {
                array.replace(i, v);
                changed = true;
            }
        }
        if (!changed)
            return false;
        *value = array;
        return true;
    }
    // Numbers, booleans and null hold no text and so never need mending.
    return false;
}

// A field the wire carries as its unsigned value.
QJsonValue unsignedNum(quint32 value)
{
    // 4000000000 is written as 4000000000 here, where num would write -294967296. The 64-bit step
    // is what keeps the sign bit from being read as a minus.
    return QJsonValue(static_cast<qint64>(value));
}

// The three keys must match those in Reader::point, which would read a renamed key as absent and
// quietly give 0.
QJsonObject pointToJson(const BoardShapePoint& point)
{
    QJsonObject o;
    o.insert(QStringLiteral("p"), num(point.p));
    o.insert(QStringLiteral("x"), num(point.x));
    o.insert(QStringLiteral("y"), num(point.y));
    return o;
}

// Order and duplicates are kept. An empty list becomes an empty array, which Reader::strings reads
// back the same way as a missing key.
QJsonArray stringsToJson(const QVector<QString>& list)
{
    QJsonArray array;
    for (const QString& text : list)
        array.append(text);
    return array;
}

// Writes the part shared by object types 5, 6 and 7; readMultimedia is its counterpart. The keys
// that only one of those types has are added by writeBoardEvent.
void writeMultimedia(const BoardMultimediaSyncEvent& e, QJsonObject& d)
{
    d.insert(QStringLiteral("key"), num(e.key));
    d.insert(QStringLiteral("pos"), num(e.pos));
    d.insert(QStringLiteral("time"), num(e.time));
    d.insert(QStringLiteral("loop"), e.loop);
    d.insert(QStringLiteral("play"), e.play);
    d.insert(QStringLiteral("name"), e.name);
    d.insert(QStringLiteral("url"), e.url);
    d.insert(QStringLiteral("pos_x"), num(e.pos_x));
    d.insert(QStringLiteral("pos_y"), num(e.pos_y));
}

// Fills the detail of a board object event. False when the record cannot be sent.
bool writeBoardEvent(const BoardSyncEvent& e, QJsonObject& d)
{
    // These keys are common to all object types and are written before the class is checked. A
    // refusal therefore leaves the detail half filled, which does no harm as long as the caller
    // drops it, as serializeSyncCmd does.
    d.insert(QStringLiteral("object_type"), num(e.object_type));
    d.insert(QStringLiteral("z"), num(e.z));
    d.insert(QStringLiteral("page"), num(e.page));
    d.insert(QStringLiteral("object_id"), num(e.object_id));
    d.insert(QStringLiteral("creator_id"), num(e.creator_id));

    // The code and the class of a record are separate facts, so each case checks the class with
    // dynamic_cast. A code that does not fit gives a null pointer and a refused record instead of
    // a read through the wrong type.
    switch (e.object_type) {
    case 0: {
        const auto* tag = dynamic_cast<const BoardTagSyncEvent*>(&e);
        if (!tag)
            return false;
        d.insert(QStringLiteral("base"), num(tag->base));
        d.insert(QStringLiteral("limit"), num(tag->limit));
        return true;
    }
    case 1: {
        const auto* text = dynamic_cast<const BoardTextSyncEvent*>(&e);
        if (!text)
            return false;
        d.insert(QStringLiteral("pos_x"), num(text->pos_x));
        d.insert(QStringLiteral("pos_y"), num(text->pos_y));
        d.insert(QStringLiteral("width"), num(text->width));
        d.insert(QStringLiteral("height"), num(text->height));
        d.insert(QStringLiteral("color"), num(text->color));
        d.insert(QStringLiteral("value"), text->value);
        d.insert(QStringLiteral("font_size"), num(text->font_size));
        return true;
    }
    case 2: {
        const auto* picture = dynamic_cast<const BoardPictureSyncEvent*>(&e);
        if (!picture)
            return false;
        d.insert(QStringLiteral("pos_x"), num(picture->pos_x));
        d.insert(QStringLiteral("pos_y"), num(picture->pos_y));
        d.insert(QStringLiteral("width"), num(picture->width));
        d.insert(QStringLiteral("height"), num(picture->height));
        d.insert(QStringLiteral("path"), picture->path);
        d.insert(QStringLiteral("angle"), num(picture->angle));
        return true;
    }
    // Both codes use one class and differ in how the points travel: 3 has exactly two under their
    // own names, 4 has a list of any length.
    case 3:
    case 4: {
        const auto* shape = dynamic_cast<const BoardShapeSyncEvent*>(&e);
        if (!shape)
            return false;
        d.insert(QStringLiteral("type"), num(shape->type));
        d.insert(QStringLiteral("width"), num(shape->width));
        d.insert(QStringLiteral("style"), num(shape->style));
        d.insert(QStringLiteral("color"), num(shape->color));
        if (e.object_type == 3) {
            // A two-point shape without its two points would arrive as a shape at 0,0.
            if (shape->points.size() != 2) {
                VXLOG_WARNING("serializeSyncCmd: two-point shape refused", shape->points.size());
                return false;
            }
            d.insert(QStringLiteral("point1"), pointToJson(shape->points.at(0)));
            d.insert(QStringLiteral("point2"), pointToJson(shape->points.at(1)));
        } else {
            // An empty list is accepted here and goes out as an empty array, unlike the two-point
            // kind, which insists on its size.
            QJsonArray points;
            for (const BoardShapePoint& point : shape->points)
                points.append(pointToJson(point));
            d.insert(QStringLiteral("points"), points);
        }
        return true;
    }
    case 5:
    case 6:
    case 7: {
        // For code 5 the shared base class is enough and no further keys follow. Codes 6 and 7 go
        // on to require their own class, because they have fields the base does not.
        const auto* media = dynamic_cast<const BoardMultimediaSyncEvent*>(&e);
        if (!media)
            return false;
        writeMultimedia(*media, d);
        if (e.object_type == 6) {
            const auto* video = dynamic_cast<const BoardVideoSyncEvent*>(&e);
            if (!video)
                return false;
            d.insert(QStringLiteral("icon"), video->icon);
        } else if (e.object_type == 7) {
            const auto* player = dynamic_cast<const BoardPlayerSyncEvent*>(&e);
            if (!player)
                return false;
            d.insert(QStringLiteral("mid"), num(player->mid));
            d.insert(QStringLiteral("max"), player->max);
            d.insert(QStringLiteral("width"), num(player->width));
            d.insert(QStringLiteral("height"), num(player->height));
        }
        return true;
    }
    case 8: {
        const auto* sticker = dynamic_cast<const BoardStickerSyncEvent*>(&e);
        if (!sticker)
            return false;
        d.insert(QStringLiteral("type"), num(sticker->type));
        d.insert(QStringLiteral("color"), num(sticker->color));
        d.insert(QStringLiteral("width"), num(sticker->width));
        d.insert(QStringLiteral("height"), num(sticker->height));
        d.insert(QStringLiteral("pos_x"), num(sticker->pos_x));
        d.insert(QStringLiteral("pos_y"), num(sticker->pos_y));
        return true;
    }
    default:
        // Every receiver drops an unknown kind, so it is not sent at all.
        return false;
    }
}

// Writes the courseware keys into data and the fields of the particular command into a nested
// "detail" object. On false, data is already partly filled and must not be sent.
bool writeCoursewareState(const CWStateSyncCmd& c, QJsonObject& data)
{
    data.insert(QStringLiteral("cw_id"), num(c.cw_id));
    data.insert(QStringLiteral("cw_cmd_type"), num(c.cw_cmd_type));
    data.insert(QStringLiteral("cw_zorder"), num(c.cw_zorder));

    // Each case below fills this object or clears ok when the class does not fit cw_cmd_type. The
    // return waits until after the switch so that all cases leave by the same path.
    QJsonObject d;
    bool ok = true;
    switch (c.cw_cmd_type) {
    case 1:
        // Board events form a second level: code 1 only says that the detail is a board object,
        // and its object_type then decides which fields follow.
        if (const auto* e = dynamic_cast<const BoardSyncEvent*>(&c))
            ok = writeBoardEvent(*e, d);
        else
            ok = false;
        break;
    case 2:
        if (const auto* m = dynamic_cast<const MainViewSyncCommand*>(&c))
            d.insert(QStringLiteral("pos"), num(m->pos));
        else
            ok = false;
        break;
    case 3:
        if (const auto* p = dynamic_cast<const PPTSyncCommand*>(&c)) {
            d.insert(QStringLiteral("step"), num(p->step));
            d.insert(QStringLiteral("slide"), num(p->slide));
            d.insert(QStringLiteral("flag"), num(p->flag));
        } else {
            ok = false;
        }
        break;
    case 4:
        if (const auto* p = dynamic_cast<const PDFSyncCommand*>(&c)) {
            d.insert(QStringLiteral("page"), num(p->page));
            d.insert(QStringLiteral("offset"), num(p->offset));
        } else {
            ok = false;
        }
        break;
    case 5:
        if (const auto* m = dynamic_cast<const MediaSyncCommand*>(&c)) {
            d.insert(QStringLiteral("pos"), num(m->pos));
            d.insert(QStringLiteral("flag"), num(m->flag));
            d.insert(QStringLiteral("necessary"), m->necessary);
        } else {
            ok = false;
        }
        break;
    case 6:
        if (const auto* h = dynamic_cast<const H5CWSyncCommand*>(&c)) {
            d.insert(QStringLiteral("total_page"), num(h->total_page));
            d.insert(QStringLiteral("curr_page"), num(h->curr_page));
            d.insert(QStringLiteral("flag"), num(h->flag));
        } else {
            ok = false;
        }
        break;
    default:
        // Every receiver drops an unknown courseware command, so it is not sent at all.
        ok = false;
        break;
    }
    // Inserting stores the object as it is at this moment, so it has to come after the switch;
    // keys added to d later would not appear in data.
    data.insert(QStringLiteral("detail"), d);
    return ok;
}

// Fills "data" by the type code. False when the record cannot be sent: its class does
// not fit its codes, or no receiver would accept it.
bool writeData(const BaseCmd& cmd, QJsonObject& data)
{
    // The cases must mirror those of readData, key for key. As in writeBoardEvent, a class that
    // does not fit the code refuses the record.
    switch (cmd.type) {
    case 1: {
        const auto* c = dynamic_cast<const ChatEvent*>(&cmd);
        if (!c)
            return false;
        data.insert(QStringLiteral("uid"), num(c->uid));
        // Goes through chatMsg and not straight to the buffer, so the text ends at the first zero
        // and without a broken last character.
        data.insert(QStringLiteral("msg"), chatMsg(*c));
        return true;
    }
    case 2: {
        const auto* c = dynamic_cast<const HandupCmd*>(&cmd);
        if (!c)
            return false;
        data.insert(QStringLiteral("uid"), num(c->uid));
        return true;
    }
    case 3: {
        const auto* c = dynamic_cast<const WindowStateSyncCmd*>(&cmd);
        if (!c)
            return false;
        data.insert(QStringLiteral("state"), num(c->state));
        return true;
    }
    case 4: {
        const auto* c = dynamic_cast<const CWMetaSyncCmd*>(&cmd);
        if (!c)
            return false;
        data.insert(QStringLiteral("cw_id"), num(c->cw_id));
        data.insert(QStringLiteral("cw_zorder"), num(c->cw_zorder));
        data.insert(QStringLiteral("cw_type"), num(c->cw_type));
        data.insert(QStringLiteral("cw_flags"), num(c->cw_flags));
        data.insert(QStringLiteral("uid"), num(c->uid));
        data.insert(QStringLiteral("cw_name"), c->cw_name);
        data.insert(QStringLiteral("cw_netpath"), c->cw_netpath);
        data.insert(QStringLiteral("cw_ori_url"), c->cw_ori_url);
        data.insert(QStringLiteral("cw_conv_url"), c->cw_conv_url);
        data.insert(QStringLiteral("cw_package_url"), c->cw_package_url);
        // Built even when there are no bookmarks, so the key is present with an empty array.
        QJsonArray bookmarks;
        for (const CWBookmark& mark : c->bookmark) {
            QJsonObject o;
            o.insert(QStringLiteral("pos"), num(mark.pos));
            o.insert(QStringLiteral("desc"), mark.desc);
            bookmarks.append(o);
        }
        data.insert(QStringLiteral("bookmark"), bookmarks);
        return true;
    }
    case 5: {
        const auto* c = dynamic_cast<const CWStateSyncCmd*>(&cmd);
        // The null check comes first, so a record of another class is refused before it is
        // dereferenced.
        return c && writeCoursewareState(*c, data);
    }
    case 6: {
        const auto* c = dynamic_cast<const CWTotalStateSyncCmd*>(&cmd);
        if (!c)
            return false;
        data.insert(QStringLiteral("max_id"), num(c->max_id));
        return true;
    }
    case 7: {
        const auto* c = dynamic_cast<const PraiseCmd*>(&cmd);
        if (!c)
            return false;
        data.insert(QStringLiteral("uid"), num(c->uid));
        return true;
    }
    case 8: {
        const auto* c = dynamic_cast<const ReportEchoCmd*>(&cmd);
        if (!c)
            return false;
        data.insert(QStringLiteral("uid"), num(c->uid));
        return true;
    }
    case 9: {
        const auto* c = dynamic_cast<const UserCameraStateCmd*>(&cmd);
        if (!c)
            return false;
        // The list sits under its own "data" key inside the envelope's "data" object, so the name
        // appears twice on the way down to a tile. The reader expects the same nesting.
        QJsonArray tiles;
        for (const UserCameraState& tile : c->data) {
            QJsonObject o;
            o.insert(QStringLiteral("uid"), num(tile.uid));
            o.insert(QStringLiteral("x"), num(tile.x));
            o.insert(QStringLiteral("y"), num(tile.y));
            o.insert(QStringLiteral("index"), num(tile.index));
            o.insert(QStringLiteral("state"), num(tile.state));
            o.insert(QStringLiteral("width"), num(tile.width));
            o.insert(QStringLiteral("height"), num(tile.height));
            tiles.append(o);
        }
        data.insert(QStringLiteral("data"), tiles);
        return true;
    }
    case 10: {
        const auto* c = dynamic_cast<const RotateStageData*>(&cmd);
        if (!c)
            return false;
        data.insert(QStringLiteral("is_on"), c->is_on);
        data.insert(QStringLiteral("time"), num(c->time));
        return true;
    }
    case 12: {
        const auto* c = dynamic_cast<const AnswerCardSyncCmd*>(&cmd);
        if (!c)
            return false;
        data.insert(QStringLiteral("options"), stringsToJson(c->options));
        data.insert(QStringLiteral("results"), stringsToJson(c->results));
        data.insert(QStringLiteral("type"), num(c->type));
        return true;
    }
    case 13: {
        const auto* c = dynamic_cast<const ScoreSyncCmd*>(&cmd);
        if (!c)
            return false;
        // This uid is spelled as an unsigned number, unlike the other uid fields that go through
        // num. The reader takes either spelling, so 4000000000 and -294967296 give the same field.
        data.insert(QStringLiteral("uid"), unsignedNum(c->uid));
        data.insert(QStringLiteral("user_name"), c->user_name);
        data.insert(QStringLiteral("item_url"), c->item_url);
        return true;
    }
    case 20: {
        const auto* c = dynamic_cast<const GadgetDestroyCmd*>(&cmd);
        if (!c)
            return false;
        data.insert(QStringLiteral("type"), num(c->type));
        return true;
    }
    case 21: {
        const auto* c = dynamic_cast<const DiceGadgetPlayCmd*>(&cmd);
        if (!c)
            return false;
        data.insert(QStringLiteral("number"), num(c->number));
        return true;
    }
    case 22: {
        const auto* c = dynamic_cast<const RaceGadgetStartCmd*>(&cmd);
        if (!c)
            return false;
        data.insert(QStringLiteral("uid"), num(c->uid));
        data.insert(QStringLiteral("student"), num(c->student));
        return true;
    }
    case 23: {
        const auto* c = dynamic_cast<const RaceGadgetFinishCmd*>(&cmd);
        // The class is checked before the range, since the range check already reads a field of
        // that class.
        if (!c || !raceWinnerValid(c->uid))
            return false;
        data.insert(QStringLiteral("uid"), QJsonValue(c->uid));
        return true;
    }
    case 24: {
        const auto* c = dynamic_cast<const TimerGadgetStartCmd*>(&cmd);
        if (!c)
            return false;
        data.insert(QStringLiteral("time"), num(c->time));
        return true;
    }
    case 30: {
        const auto* c = dynamic_cast<const PPTTriggerSyncCommand*>(&cmd);
        if (!c)
            return false;
        data.insert(QStringLiteral("cw_id"), num(c->cw_id));
        data.insert(QStringLiteral("element_id"), c->element_id);
        data.insert(QStringLiteral("flag"), num(c->flag));
        data.insert(QStringLiteral("value"), num(c->value));
        return true;
    }
    case 31: {
        const auto* c = dynamic_cast<const PPTH5TriggerSyncCommand*>(&cmd);
        if (!c)
            return false;
        data.insert(QStringLiteral("xpath"), c->xpath);
        data.insert(QStringLiteral("cw_id"), num(c->cw_id));
        data.insert(QStringLiteral("slide"), num(c->slide));
        return true;
    }
    case 40: {
        const auto* c = dynamic_cast<const AnswerSheetUserCmd*>(&cmd);
        if (!c)
            return false;
        data.insert(QStringLiteral("id"), num(c->id));
        data.insert(QStringLiteral("page"), num(c->page));
        return true;
    }
    case 41: {
        const auto* c = dynamic_cast<const AnswerSheetBoardCmd*>(&cmd);
        if (!c)
            return false;
        data.insert(QStringLiteral("boardId"), num(c->boardId));
        return true;
    }
    case 42: {
        const auto* c = dynamic_cast<const AnswerSheetActionCmd*>(&cmd);
        if (!c)
            return false;
        data.insert(QStringLiteral("page"), num(c->page));
        data.insert(QStringLiteral("action"), num(c->action));
        return true;
    }
    case 44: {
        const auto* c = dynamic_cast<const PKMetaSyncCmd*>(&cmd);
        if (!c)
            return false;
        data.insert(QStringLiteral("available"), c->available);
        // Sent as the field stands; it is not worked out from the number of groups below.
        data.insert(QStringLiteral("user_info_length"), num(c->user_info_length));
        QJsonArray groups;
        for (const PKGroupPraise& group : c->groups) {
            QJsonObject o;
            o.insert(QStringLiteral("id"), num(group.id));
            o.insert(QStringLiteral("praise_count"), num(group.praise_count));
            groups.append(o);
        }
        data.insert(QStringLiteral("groups"), groups);
        return true;
    }
    case 11:
    case 43:
    case 45:
    case 46:
        // No data keys; 43 and 45 are only ever received.
        return true;
    default:
        // Unassigned: every receiver drops it.
        return false;
    }
}

// ---------------------------------------------------------------------------
// Reading

// Reads keys of one record and remembers the first key that was present but unusable.
class Reader {
public:
    // An empty text means no error, so a reason given to fail must not be empty or the failure
    // would go unnoticed.
    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }

    void fail(const QString& reason)
    {
        // The first reason is kept. Reading goes on after a bad field, and later complaints may
        // merely follow from the first.
        if (m_error.isEmpty())
            m_error = reason;
    }

    // A whole number in [low, high]; absent keys give the default.
    bool whole(const QJsonObject& o, const char* key, qint64 low, qint64 high, qint64* out)
    {
        // Only a missing key is undefined. A key present with null is a value of another type, so
        // it fails the check below instead of giving the default.
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return false;
        if (!v.isDouble()) {
            fail(QStringLiteral("\"%1\" is not a number").arg(QLatin1String(key)));
            return false;
        }
        // Numbers are checked as doubles, which hold every whole number up to 2^53 exactly. The
        // limits passed in this code fit within 33 bits, so the comparison further down loses
        // nothing.
        const double d = v.toDouble();
        // Written as a negated equality so that a NaN, which equals nothing, is refused too. 2.0
        // passes as 2 and 2.5 is refused.
        if (!(std::floor(d) == d)) {
            fail(QStringLiteral("\"%1\" is not a whole number").arg(QLatin1String(key)));
            return false;
        }
        // Must come before the cast, because converting a double that does not fit the integer
        // type is undefined in C++. An infinity passes the floor check and is stopped here.
        if (d < double(low) || d > double(high)) {
            fail(QStringLiteral("\"%1\" is out of range").arg(QLatin1String(key)));
            return false;
        }
        *out = static_cast<qint64>(d);
        // The output is written on this path only; on false it keeps the value the caller gave it.
        return true;
    }

    // An integer field. Narrow and unsigned fields take both their signed and their
    // unsigned spelling and keep the low bits; anything wider is refused.
    template <typename T>
    void num(const QJsonObject& o, const char* key, T& field, T def = 0)
    {
        static_assert(std::is_integral_v<T> && sizeof(T) <= 4, "integer field expected");
        using U = std::make_unsigned_t<T>;
        // The range runs from the lowest signed to the highest unsigned value of the field's
        // width: -128 to 255 for either kind of byte, -2147483648 to 4294967295 for quint32.
        qint64 low = std::numeric_limits<std::make_signed_t<T>>::min();
        qint64 high = std::numeric_limits<U>::max();
        // A signed 32-bit field is the exception and takes its signed spelling alone, so
        // 4294967295 is refused there and not read as -1.
        if constexpr (std::is_same_v<T, qint32>)
            high = std::numeric_limits<qint32>::max();
        qint64 value = 0;
        // Going through the unsigned type keeps the low bits: -1 becomes 4294967295 in a quint32
        // field, and 200 becomes -56 in a qint8 field. A missing or bad key sets the default, so
        // the field does not keep an earlier value.
        if (whole(o, key, low, high, &value))
            field = static_cast<T>(static_cast<U>(value));
        else
            field = def;
    }

    // The default is stored before the checks, so it also stands after a value of the wrong type.
    // There is no conversion: 1 or "true" is an error.
    void boolean(const QJsonObject& o, const char* key, bool& field, bool def = false)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        field = def;
        if (v.isUndefined())
            return;
        if (!v.isBool()) {
            fail(QStringLiteral("\"%1\" is not a boolean").arg(QLatin1String(key)));
            return;
        }
        field = v.toBool();
    }

    // A missing key and an empty string give the same empty field, so the record does not show
    // which of them arrived.
    void string(const QJsonObject& o, const char* key, QString& field)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        field.clear();
        if (v.isUndefined())
            return;
        if (!v.isString()) {
            fail(QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key)));
            return;
        }
        field = v.toString();
    }

    // A missing key and a wrong type both return an empty object, but only the wrong type is
    // recorded as an error. With a missing key, the fields read from the result all take their
    // defaults.
    QJsonObject object(const QJsonObject& o, const char* key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return {};
        if (!v.isObject()) {
            fail(QStringLiteral("\"%1\" is not an object").arg(QLatin1String(key)));
            return {};
        }
        return v.toObject();
    }

    // As with object, a missing key counts as an empty array and only a value of another type is
    // an error.
    QJsonArray array(const QJsonObject& o, const char* key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return {};
        if (!v.isArray()) {
            fail(QStringLiteral("\"%1\" is not an array").arg(QLatin1String(key)));
            return {};
        }
        return v.toArray();
    }

    // Elements of an array of objects.
    QVector<QJsonObject> objects(const QJsonObject& o, const char* key)
    {
        // One element of the wrong type fails the record and empties the list, so the loops of the
        // callers run over nothing instead of over a part.
        QVector<QJsonObject> list;
        const QJsonArray a = array(o, key);
        list.reserve(a.size());
        for (const QJsonValue& v : a) {
            if (!v.isObject()) {
                fail(QStringLiteral("\"%1\" holds a non-object").arg(QLatin1String(key)));
                return {};
            }
            list.append(v.toObject());
        }
        return list;
    }

    // Same rule as objects: elements are not converted, and one that is not a string refuses the
    // record.
    QVector<QString> strings(const QJsonObject& o, const char* key)
    {
        QVector<QString> list;
        const QJsonArray a = array(o, key);
        list.reserve(a.size());
        for (const QJsonValue& v : a) {
            if (!v.isString()) {
                fail(QStringLiteral("\"%1\" holds a non-string").arg(QLatin1String(key)));
                return {};
            }
            list.append(v.toString());
        }
        return list;
    }

    BoardShapePoint point(const QJsonObject& o)
    {
        BoardShapePoint point;
        num(o, "p", point.p);
        num(o, "x", point.x);
        num(o, "y", point.y);
        return point;
    }

private:
    QString m_error;
};

// Fills the shared part of object types 5, 6 and 7 with the keys writeMultimedia writes. The host
// is replaced right after the url is read, since replaceUrl works on the field in place; the other
// texts stay as they arrived.
void readMultimedia(Reader& r, const QJsonObject& d, BoardMultimediaSyncEvent& e)
{
    r.num(d, "key", e.key);
    r.num(d, "pos", e.pos);
    r.num(d, "time", e.time);
    r.boolean(d, "loop", e.loop);
    r.boolean(d, "play", e.play);
    r.string(d, "name", e.name);
    r.string(d, "url", e.url);
    replaceUrl(e.url);
    r.num(d, "pos_x", e.pos_x);
    r.num(d, "pos_y", e.pos_y);
}

// Builds the class that belongs to object_type and then fills the common fields. A null result
// means the reason is already in the Reader, but an event that is not null may still have bad
// fields, so the caller has to look at r.ok() as well.
std::shared_ptr<BoardSyncEvent> readBoardEvent(Reader& r, const QJsonObject& d)
{
    qint8 objectType = 0;
    r.num(d, "object_type", objectType);
    // After a failed read objectType holds the default 0, which is a valid kind. Without this stop
    // a broken code would go on as a tag event.
    if (!r.ok())
        return nullptr;

    std::shared_ptr<BoardSyncEvent> event;
    switch (objectType) {
    case 0: {
        auto e = std::make_shared<BoardTagSyncEvent>();
        r.num(d, "base", e->base);
        r.num(d, "limit", e->limit);
        event = e;
        break;
    }
    case 1: {
        auto e = std::make_shared<BoardTextSyncEvent>();
        r.num(d, "pos_x", e->pos_x);
        r.num(d, "pos_y", e->pos_y);
        r.num(d, "width", e->width);
        r.num(d, "height", e->height);
        r.num(d, "color", e->color);
        r.string(d, "value", e->value);
        r.num(d, "font_size", e->font_size);
        event = e;
        break;
    }
    case 2: {
        auto e = std::make_shared<BoardPictureSyncEvent>();
        r.num(d, "pos_x", e->pos_x);
        r.num(d, "pos_y", e->pos_y);
        r.num(d, "width", e->width);
        r.num(d, "height", e->height);
        r.string(d, "path", e->path);
        r.num(d, "angle", e->angle);
        event = e;
        break;
    }
    case 3:
    case 4: {
        auto e = std::make_shared<BoardShapeSyncEvent>();
        r.num(d, "type", e->type);
        r.num(d, "width", e->width);
        r.num(d, "style", e->style);
        r.num(d, "color", e->color);
        if (objectType == 3) {
            const QJsonValue first = d.value(QLatin1String("point1"));
            const QJsonValue second = d.value(QLatin1String("point2"));
            // Checked by hand because Reader::object would accept a missing point as an empty
            // object, and the shape would get a point at 0,0.
            if (!first.isObject() || !second.isObject()) {
                r.fail(QStringLiteral("two-point shape without \"point1\" and \"point2\""));
                return nullptr;
            }
            e->points.append(r.point(first.toObject()));
            e->points.append(r.point(second.toObject()));
        } else {
            const QVector<QJsonObject> points = r.objects(d, "points");
            for (const QJsonObject& point : points)
                e->points.append(r.point(point));
        }
        event = e;
        break;
    }
    case 5: {
        auto e = std::make_shared<BoardAudioSyncEvent>();
        readMultimedia(r, d, *e);
        event = e;
        break;
    }
    case 6: {
        auto e = std::make_shared<BoardVideoSyncEvent>();
        readMultimedia(r, d, *e);
        r.string(d, "icon", e->icon);
        event = e;
        break;
    }
    case 7: {
        auto e = std::make_shared<BoardPlayerSyncEvent>();
        readMultimedia(r, d, *e);
        r.num(d, "mid", e->mid);
        r.boolean(d, "max", e->max);
        r.num(d, "width", e->width);
        r.num(d, "height", e->height);
        event = e;
        break;
    }
    case 8: {
        auto e = std::make_shared<BoardStickerSyncEvent>();
        r.num(d, "type", e->type);
        r.num(d, "color", e->color);
        r.num(d, "width", e->width);
        r.num(d, "height", e->height);
        r.num(d, "pos_x", e->pos_x);
        r.num(d, "pos_y", e->pos_y);
        event = e;
        break;
    }
    default:
        r.fail(QStringLiteral("unknown object_type %1").arg(int(objectType)));
        return nullptr;
    }

    // Stored from the wire because the class alone does not tell 3 from 4. The common fields are
    // read here, once, as the event does not exist before the switch.
    event->object_type = objectType;
    r.num(d, "creator_id", event->creator_id);
    r.num(d, "object_id", event->object_id);
    r.num(d, "z", event->z);
    r.num(d, "page", event->page);
    return event;
}

// Builds the command that cw_cmd_type names from "detail", while cw_id and cw_zorder come from the
// level above it. A missing cw_cmd_type reads as 0 and is refused as unknown.
std::shared_ptr<BaseCmd> readCoursewareState(Reader& r, const QJsonObject& data)
{
    qint32 cmdType = 0;
    r.num(data, "cw_cmd_type", cmdType);
    const QJsonObject d = r.object(data, "detail");
    // Stops when the code or the detail is unusable, before a command is chosen by a default
    // value.
    if (!r.ok())
        return nullptr;

    std::shared_ptr<CWStateSyncCmd> cmd;
    switch (cmdType) {
    case 1:
        // May be null, unlike the commands built in the other cases; the check after the switch
        // deals with that.
        cmd = readBoardEvent(r, d);
        break;
    case 2: {
        auto c = std::make_shared<MainViewSyncCommand>();
        r.num(d, "pos", c->pos);
        cmd = c;
        break;
    }
    case 3: {
        auto c = std::make_shared<PPTSyncCommand>();
        r.num(d, "step", c->step);
        r.num(d, "slide", c->slide);
        r.num(d, "flag", c->flag);
        cmd = c;
        break;
    }
    case 4: {
        auto c = std::make_shared<PDFSyncCommand>();
        r.num(d, "page", c->page);
        r.num(d, "offset", c->offset);
        cmd = c;
        break;
    }
    case 5: {
        auto c = std::make_shared<MediaSyncCommand>();
        r.num(d, "pos", c->pos);
        r.num(d, "flag", c->flag);
        // Written as a boolean; older writers used a number, of which only 0 means false.
        const QJsonValue necessary = d.value(QLatin1String("necessary"));
        if (necessary.isBool()) {
            c->necessary = necessary.toBool();
        } else {
            // The default of 1 makes a missing key mean true. So absent and 2 give true, 0 gives
            // false, and a string is neither boolean nor number and fails the record.
            qint32 number = 1;
            r.num(d, "necessary", number, qint32(1));
            c->necessary = number != 0;
        }
        cmd = c;
        break;
    }
    case 6: {
        auto c = std::make_shared<H5CWSyncCommand>();
        r.num(d, "total_page", c->total_page);
        r.num(d, "curr_page", c->curr_page);
        r.num(d, "flag", c->flag);
        cmd = c;
        break;
    }
    default:
        r.fail(QStringLiteral("unknown cw_cmd_type %1").arg(cmdType));
        return nullptr;
    }
    // Only a refused board event gets here without a command, and readBoardEvent has recorded the
    // reason by then.
    if (!cmd)
        return nullptr;
    r.num(data, "cw_id", cmd->cw_id);
    r.num(data, "cw_zorder", cmd->cw_zorder);
    return cmd;
}

// Makes the record for a type code and fills it from data. Field errors do not stop it: the record
// is returned and the error stays in the Reader, so the result counts only together with r.ok().
std::shared_ptr<BaseCmd> readData(Reader& r, qint32 type, const QJsonObject& data)
{
    switch (type) {
    case 1: {
        auto c = std::make_shared<ChatEvent>();
        r.num(data, "uid", c->uid);
        QString text;
        r.string(data, "msg", text);
        // Text longer than the buffer is shortened to whole characters, not refused.
        setChatMsg(*c, text);
        return c;
    }
    case 2: {
        auto c = std::make_shared<HandupCmd>();
        r.num(data, "uid", c->uid);
        return c;
    }
    case 3: {
        auto c = std::make_shared<WindowStateSyncCmd>();
        r.num(data, "state", c->state);
        return c;
    }
    case 4: {
        auto c = std::make_shared<CWMetaSyncCmd>();
        r.num(data, "cw_id", c->cw_id);
        r.num(data, "cw_zorder", c->cw_zorder);
        r.num(data, "cw_type", c->cw_type);
        r.num(data, "cw_flags", c->cw_flags);
        r.num(data, "uid", c->uid);
        r.string(data, "cw_name", c->cw_name);
        r.string(data, "cw_netpath", c->cw_netpath);
        r.string(data, "cw_ori_url", c->cw_ori_url);
        r.string(data, "cw_conv_url", c->cw_conv_url);
        r.string(data, "cw_package_url", c->cw_package_url);
        const QVector<QJsonObject> marks = r.objects(data, "bookmark");
        for (const QJsonObject& o : marks) {
            CWBookmark mark;
            r.num(o, "pos", mark.pos);
            r.string(o, "desc", mark.desc);
            c->bookmark.append(mark);
        }
        // Done after all strings are read, and for the three URL fields only; cw_netpath stays as
        // it arrived.
        replaceUrl(c->cw_ori_url);
        replaceUrl(c->cw_conv_url);
        replaceUrl(c->cw_package_url);
        return c;
    }
    case 5:
        return readCoursewareState(r, data);
    case 6: {
        auto c = std::make_shared<CWTotalStateSyncCmd>();
        r.num(data, "max_id", c->max_id);
        return c;
    }
    case 7: {
        auto c = std::make_shared<PraiseCmd>();
        r.num(data, "uid", c->uid);
        return c;
    }
    case 8: {
        auto c = std::make_shared<ReportEchoCmd>();
        r.num(data, "uid", c->uid);
        return c;
    }
    case 9: {
        auto c = std::make_shared<UserCameraStateCmd>();
        const QVector<QJsonObject> tiles = r.objects(data, "data");
        for (const QJsonObject& o : tiles) {
            UserCameraState tile;
            r.num(o, "uid", tile.uid);
            r.num(o, "x", tile.x);
            r.num(o, "y", tile.y);
            r.num(o, "index", tile.index);
            r.num(o, "state", tile.state);
            r.num(o, "width", tile.width);
            r.num(o, "height", tile.height);
            c->data.append(tile);
        }
        return c;
    }
    case 10: {
        auto c = std::make_shared<RotateStageData>();
        r.boolean(data, "is_on", c->is_on);
        r.num(data, "time", c->time);
        return c;
    }
    case 11:
        return std::make_shared<PraiseRankingData>();
    case 12: {
        auto c = std::make_shared<AnswerCardSyncCmd>();
        c->options = r.strings(data, "options");
        c->results = r.strings(data, "results");
        r.num(data, "type", c->type);
        return c;
    }
    case 13: {
        auto c = std::make_shared<ScoreSyncCmd>();
        r.num(data, "uid", c->uid);
        r.string(data, "user_name", c->user_name);
        r.string(data, "item_url", c->item_url);
        replaceUrl(c->item_url);
        return c;
    }
    case 20: {
        auto c = std::make_shared<GadgetDestroyCmd>();
        r.num(data, "type", c->type);
        return c;
    }
    case 21: {
        auto c = std::make_shared<DiceGadgetPlayCmd>();
        r.num(data, "number", c->number);
        return c;
    }
    case 22: {
        auto c = std::make_shared<RaceGadgetStartCmd>();
        r.num(data, "uid", c->uid);
        r.num(data, "student", c->student);
        return c;
    }
    case 23: {
        auto c = std::make_shared<RaceGadgetFinishCmd>();
        // -1 for nobody or an unsigned uid; a record without one has no winner yet (0).
        qint64 winner = 0;
        // Uses whole directly because the range has 2^32 + 1 distinct values, one more than 32
        // bits can hold. A number outside it marks the record as bad.
        if (r.whole(data, "uid", -1, std::numeric_limits<quint32>::max(), &winner))
            c->uid = winner;
        return c;
    }
    case 24: {
        auto c = std::make_shared<TimerGadgetStartCmd>();
        r.num(data, "time", c->time);
        return c;
    }
    case 30: {
        auto c = std::make_shared<PPTTriggerSyncCommand>();
        r.num(data, "cw_id", c->cw_id);
        r.string(data, "element_id", c->element_id);
        r.num(data, "flag", c->flag);
        r.num(data, "value", c->value);
        return c;
    }
    case 31: {
        auto c = std::make_shared<PPTH5TriggerSyncCommand>();
        r.string(data, "xpath", c->xpath);
        r.num(data, "cw_id", c->cw_id);
        r.num(data, "slide", c->slide);
        return c;
    }
    case 40: {
        auto c = std::make_shared<AnswerSheetUserCmd>();
        r.num(data, "id", c->id);
        r.num(data, "page", c->page);
        return c;
    }
    case 41: {
        auto c = std::make_shared<AnswerSheetBoardCmd>();
        r.num(data, "boardId", c->boardId);
        return c;
    }
    case 42: {
        auto c = std::make_shared<AnswerSheetActionCmd>();
        r.num(data, "page", c->page);
        r.num(data, "action", c->action);
        return c;
    }
    case 43: {
        auto c = std::make_shared<UserAFKStateChangedCmd>();
        r.num(data, "uid", c->uid);
        r.num(data, "state", c->state);
        return c;
    }
    case 44: {
        auto c = std::make_shared<PKMetaSyncCmd>();
        // The default is true here, so a record without this key counts as available; only an
        // explicit false switches it off.
        r.boolean(data, "available", c->available, true);
        r.num(data, "user_info_length", c->user_info_length);
        const QVector<QJsonObject> groups = r.objects(data, "groups");
        for (const QJsonObject& o : groups) {
            PKGroupPraise group;
            // A group without an id gets -1, which keeps it apart from a group whose id is really
            // 0.
            r.num(o, "id", group.id, qint32(-1));
            r.num(o, "praise_count", group.praise_count);
            c->groups.append(group);
        }
        return c;
    }
    case 45: {
        auto c = std::make_shared<UserDeviceAuthorizationStateCmd>();
        r.num(data, "state_bits", c->state_bits);
        return c;
    }
    case 46:
        return std::make_shared<PreOpenCameraCmd>();
    default:
        r.fail(QStringLiteral("unknown type %1").arg(type));
        return nullptr;
    }
}

// The host part of a URL as a span of the text: after "scheme://" (or "//") and any
// user info, up to a port, path, query or fragment.
bool hostSpan(const QString& url, int* start, int* length)
{
    int at = 0;
    const int slashes = url.indexOf(QLatin1String("//"));
    if (slashes < 0)
        return false;
    // Slashes that do not open the text must follow a colon, so a doubled slash inside a plain
    // path is not taken for the start of a host.
    if (slashes > 0) {
        if (url.at(slashes - 1) != QLatin1Char(':'))
            return false;
        const QStringRef scheme = url.leftRef(slashes - 1);
        if (scheme.isEmpty() || !scheme.at(0).isLetter())
            return false;
        // Everything before the colon has to look like a scheme. A relative link that carries a
        // full URL in its query fails here, because the text before its first double slash
        // contains characters such as / or ?.
        for (const QChar c : scheme) {
            if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-')
                  || c == QLatin1Char('.')))
                return false;
        }
    }
    at = slashes + 2;
    int end = url.size();
    for (int i = at; i < url.size(); ++i) {
        const QChar c = url.at(i);
        // The first of these characters ends the host part. Finding it first keeps an @ or a colon
        // in the path or query from being taken for user info or a port.
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#')
            || c == QLatin1Char('\\')) {
            end = i;
            break;
        }
    }
    // Searches backwards from the end of the host part, so with several @ signs the host begins
    // after the last one. An @ found before the host part does not count.
    const int userInfo = url.lastIndexOf(QLatin1Char('@'), end - 1);
    if (userInfo >= at)
        at = userInfo + 1;
    if (at < end && url.at(at) == QLatin1Char('['))
        return false; // an address literal never carries a service name
    // Searched from behind the user info, since a colon may also stand between name and password.
    // With the double slash at 2, an @ at 7, a colon at 11 and the path at 14, the span starts at
    // 8 and has length 3.
    const int port = url.indexOf(QLatin1Char(':'), at);
    if (port >= 0 && port < end)
        end = port;
    // Nothing is left when the text has only user info, only a port, or a third slash straight
    // away. The outputs are then not written.
    if (end <= at)
        return false;
    *start = at;
    *length = end - at;
    return true;
}

// The URL as a log line may show it: no user info, query or fragment.
QString loggableUrl(const QString& url)
{
    QString text = url;
    int start = 0;
    int length = 0;
    if (hostSpan(text, &start, &length)) {
        const int slashes = text.indexOf(QLatin1String("//"));
        // Removes what lies between the slashes and the host. With the slashes at 2 and the host
        // at 8, four characters go, starting at 4; without user info the count is 0 and nothing
        // changes.
        text.remove(slashes + 2, start - slashes - 2);
    }
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('?') || text.at(i) == QLatin1Char('#')) {
            // Everything from the first ? or # is dropped. The loop must end here because the text
            // is now shorter.
            text.truncate(i);
            break;
        }
    }
    return text;
}

// Both forms are shortened by loggableUrl before they are logged, since a query or user info can
// carry credentials.
void logReplacedUrl(const QString& before, const QString& after)
{
    const QString originalUrl = loggableUrl(before);
    const QString url = loggableUrl(after);
    VXLOG_INFO("replaceUrl", originalUrl, url);
}

} // namespace

// Gives an empty array when the record is refused, so callers have to check for that before
// sending. A successful result always has at least the braces of the envelope.
QByteArray serializeSyncCmd(const BaseCmd& cmd)
{
    QJsonObject data;
    if (!writeData(cmd, data)) {
        VXLOG_WARNING("serializeSyncCmd: record refused", cmd.type);
        return {};
    }
    QJsonObject envelope;
    envelope.insert(QStringLiteral("ver"), num(cmd.ver));
    envelope.insert(QStringLiteral("type"), num(cmd.type));
    envelope.insert(QStringLiteral("to_uid"), num(cmd.to_uid));
    // Stores data as it stands now, so it has to be complete before this point.
    envelope.insert(QStringLiteral("data"), data);
    // Mending once over the finished envelope covers every string at any depth, so the write
    // functions can insert texts as they are.
    mendObject(&envelope);
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

// Returns the record, or null after logging why it was refused. One unusable field refuses the
// whole record, while missing ones are filled with defaults.
std::shared_ptr<BaseCmd> parseSyncCmd(QByteArray bytes)
{
    QJsonObject envelope;
    QString reason;
    if (!StrictJsonParser::parseObject(bytes, &envelope, &reason)) {
        const int size = bytes.size();
        // Logs the reason and the size but not the bytes themselves.
        VXLOG_WARNING("parseSyncCmd refused", reason, size);
        return nullptr;
    }
    Reader r;
    qint32 type = 0;
    // Checked separately because Reader::num takes a missing key as 0, and the log would then
    // speak of an unknown type 0 instead of a missing one.
    if (!envelope.contains(QLatin1String("type")))
        r.fail(QStringLiteral("no \"type\""));
    r.num(envelope, "type", type);
    // May be missing: the types without fields need no data, and the others then get their
    // defaults.
    const QJsonObject data = r.object(envelope, "data");
    std::shared_ptr<BaseCmd> cmd;
    if (r.ok())
        cmd = readData(r, type, data);
    if (cmd) {
        // Read last because these fields belong to the record, which exists only after readData.
        // An error here still refuses it through the check below.
        r.num(envelope, "to_uid", cmd->to_uid);
        r.num(envelope, "ver", cmd->ver);
    }
    // Both halves are needed. The readers carry on after a bad field and return a record, so
    // without the r.ok() check a half-read one would reach the caller.
    if (!r.ok() || !cmd) {
        reason = r.error();
        VXLOG_WARNING("parseSyncCmd refused", type, reason);
        return nullptr;
    }
    return cmd;
}

// Rewrites the host of a URL in place if it is one of the older names or a host below one. Text
// without a recognisable host is left alone, and since the current name does not end in an older
// one, a second call changes nothing.
void replaceUrl(QString& url)
{
    static const QString kOlderHosts[] = {QStringLiteral("classroom.example.net"),
                                          QStringLiteral("vxclass.example.org")};
    static const QString kCurrentHost = QStringLiteral("classroom.example.com");

    int start = 0;
    int length = 0;
    if (!hostSpan(url, &start, &length))
        return;
    // Compares the host alone, so an older name in the path, the query or the user info does not
    // trigger a replacement.
    const QString host = url.mid(start, length);
    for (const QString& older : kOlderHosts) {
        // The name itself or any host below it, never a look-alike such as "xclassroom...".
        if (!host.endsWith(older, Qt::CaseInsensitive))
            continue;
        // The number of characters before the older name. With "cdn." in front of the first name,
        // which has 21 characters, the host has 25, prefix is 4 and the character at 3 is a dot,
        // so it matches. With a single x in front, prefix is 1, the character at 0 is no dot, and
        // the host is passed over.
        const int prefix = host.size() - older.size();
        if (prefix > 0 && host.at(prefix - 1) != QLatin1Char('.'))
            continue;
        // Copied before the change, so that the log line can show both forms.
        const QString original = url;
        // Replaces the older name only, so the subdomain, user info, port and path stay.
        url.replace(start + prefix, older.size(), kCurrentHost);
        logReplacedUrl(original, url);
        // The span was measured on the old text and no longer fits after the replacement, so the
        // search ends with the first match.
        return;
    }
}

// Cuts to at most maxBytes without leaving part of a character at the end. Only the tail is looked
// at; faulty bytes further in stay as they are.
QByteArray cutUtf8(const QByteArray& bytes, int maxBytes)
{
    // A limit below zero counts as zero, and input shorter than the limit is taken whole but still
    // has its end checked.
    QByteArray prefix = bytes.left(qMax(0, maxBytes));
    // Step back over the continuation bytes of the last character and drop it when
    // the cut left it incomplete.
    int lead = prefix.size() - 1;
    int continuation = 0;
    // Continuation bytes have the bits 10 on top, and a UTF-8 character has at most three of them,
    // so the walk back is limited to three steps.
    while (lead >= 0 && continuation < 3 && (uchar(prefix.at(lead)) & 0xC0) == 0x80) {
        --lead;
        ++continuation;
    }
    // The prefix is empty or consists of nothing but continuation bytes. There is no first byte to
    // judge by, so it is returned unchanged.
    if (lead < 0)
        return prefix;
    const uchar c = uchar(prefix.at(lead));
    // The top bits of the first byte give the length of the character. ASCII, and any byte that
    // matches none of the patterns, counts as complete by itself.
    int needed = 1;
    if ((c & 0xE0) == 0xC0)
        needed = 2;
    else if ((c & 0xF0) == 0xE0)
        needed = 3;
    else if ((c & 0xF8) == 0xF0)
        needed = 4;
    // The sign E2 82 AC cut to two bytes leaves E2 82: one continuation byte, so 1 + 1 is less
    // than 3 and both bytes go. With all three present, 2 + 1 is not less than 3 and the sign
    // stays.
    if (continuation + 1 < needed)
        prefix.truncate(lead);
    return prefix;
}

// Stores text in the fixed buffer, shortened if need be. A zero character inside the text is
// copied too, but chatMsg will end the text there.
void setChatMsg(ChatEvent& event, const QString& text)
{
    const QByteArray bytes = cutUtf8(text.toUtf8(), kChatTextBytes);
    // Clearing the whole buffer first removes the rest of a longer earlier text and provides the
    // closing zero, as the copy below writes at most kChatTextBytes bytes.
    std::memset(event.msg, 0, sizeof(event.msg));
    std::memcpy(event.msg, bytes.constData(), size_t(bytes.size()));
}

QString chatMsg(const ChatEvent& event)
{
    // The search is bounded by the buffer, because an event filled by other means than setChatMsg
    // might have no zero, and a plain string function would read past the end.
    const void* zero = std::memchr(event.msg, 0, sizeof(event.msg));
    // Without a zero, the last byte of the buffer is left out, so the result keeps to the same
    // limit as setChatMsg.
    const int size = zero ? int(static_cast<const char*>(zero) - event.msg) : kChatTextBytes;
    // The size is already within the limit, so cutUtf8 serves here only to drop an incomplete last
    // character, which fromUtf8 would otherwise turn into a replacement sign.
    return QString::fromUtf8(cutUtf8(QByteArray(event.msg, size), kChatTextBytes));
}

} // namespace VX
