/*
 * Translates both ways between the program and a deck page. Incoming JSON text becomes a
 * PPTPageMessage, where the numeric type decides which members are read; outgoing calls are built
 * as JavaScript text, with strings escaped by stringLiteral so that their content cannot end the
 * literal early.
 */
#include "kevrin/classroomwindow/canvas/ppt/command/pptpageprotocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace VX {

bool parsePPTPageMessage(const QString& text, PPTPageMessage* message)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    const QJsonValue type = o.value(QLatin1String("type"));
    if (!type.isDouble())
        return false;
    // Filled apart from the caller's object, which stays untouched when the text is refused.
    PPTPageMessage m;
    // A number that is not whole reads as 0, so a type of 4.5 ends in the default case and is
    // refused.
    m.type = type.toInt();
    auto integer = [&o](const char* key) { return o.value(QLatin1String(key)).toInt(); };
    auto boolean = [&o](const char* key) { return o.value(QLatin1String(key)).toBool(); };
    switch (m.type) {
    case 1:
        // A count of -5 becomes 0 and one of 5000 becomes 2000.
        m.init.total_slides = qBound(0, integer("total_slides"), kMaxPPTSlides);
        m.init.total_time = integer("total_time");
        m.init.width = integer("width");
        m.init.height = integer("height");
        m.init.event_trigger = boolean("event_trigger");
        m.init.version = integer("version");
        break;
    case 4:
        m.slide = integer("slide");
        break;
    case 5:
    case 6:
        m.step = integer("step");
        break;
    case 10:
        m.slide = integer("slide");
        m.pres_end = integer("pres_end");
        break;
    case 12:
        m.id = o.value(QLatin1String("id")).toString();
        m.is_play = boolean("is_play");
        m.pos = o.value(QLatin1String("pos")).toDouble();
        break;
    case 13:
        // The trigger travels as a number under "id", the key that holds a text in message 12.
        m.trigger_id = integer("id");
        break;
    case 14:
        m.slide = integer("slide");
        m.step = integer("step");
        m.report_progress = boolean("report_progress");
        break;
    case 15:
        m.slide = integer("slide");
        m.xpath = o.value(QLatin1String("xpath")).toString();
        break;
    // Accepted with nothing but the type read; they must stay listed, or the default case would
    // refuse them.
    case 2:
    case 3:
    case 7:
    case 8:
    case 9:
    case 11:
        break;
    default:
        return false;
    }
    *message = m;
    return true;
}

namespace PPTPageCall {

QString stringLiteral(const QString& text)
{
    // The text is wrapped in an array because a JSON document holds an array or object at its top.
    // For a, the writer gives ["a"], and cutting the first and last character leaves "a" with its
    // quotes.
    QString json = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    // The writer leaves the two line separators as they are, and JavaScript before ES2019
    // ends a string at them.
    json.replace(QChar(0x2028), QLatin1String("\\u2028"));
    json.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return json.mid(1, json.size() - 2);
}

QString gotoStep(int step, int slide)
{
    // The page takes the step before the slide: step 2 of slide 5 gives window.GotoStep(2, 5, 1).
    return QStringLiteral("window.GotoStep(%1, %2, %3)").arg(step).arg(slide).arg(1);
}

QString next() { return QStringLiteral("Presentation.Next()"); }

QString prev() { return QStringLiteral("Presentation.Prev()"); }

QString clickCount(int slide) { return QStringLiteral("Presentation.ClickCount(%1)").arg(slide); }

QString runTrigger(int triggerId) { return QStringLiteral("Presentation.RunTrigger(%1)").arg(triggerId); }

QString setMediaState(const QString& id, bool play, double positionMs)
{
    // All three values go in with one call, so a "%2" inside the id is not replaced. Playing at
    // 1500 ms writes 1 and 1.5.
    return QStringLiteral("window.SetMediaState(%1, %2, %3)")
        .arg(stringLiteral(id), QString::number(play ? 1 : 0), QString::number(positionMs / 1000.0, 'g', 6));
}

QString activeClick(int slide, const QString& xpath)
{
    // One pass over the text: a "%1" inside the path stays as it is.
    return QStringLiteral("activeClick(%1,%2)").arg(QString::number(slide), stringLiteral(xpath));
}

} // namespace PPTPageCall

} // namespace VX
