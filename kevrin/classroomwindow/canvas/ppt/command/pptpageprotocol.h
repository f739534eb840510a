#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace VX {

// Deck information of page message 1.
struct PPTInitInfo {
    qint32 total_slides = 0;
    qint32 width = 0;
    qint32 height = 0;
    qint32 total_time = 0;
    bool event_trigger = false;
    qint32 version = 0;
};

// A position of the deck; step -1, slide -1 while none is known.
struct PPTProgressInfo {
    qint32 step = -1;
    qint32 slide = -1;
    bool report_progress = false;
};

// Pages come from outside: no deck gets more slides than this (tool bar, board pages and
// click-count requests all follow the count).
constexpr int kMaxPPTSlides = 2000;

// One message of a deck page, read. Members a type does not carry keep their defaults.
struct PPTPageMessage {
    int type = 0;
    PPTInitInfo init;
    int slide = 0;
    int step = 0;
    bool report_progress = false;
    int pres_end = 0;
    QString id;
    bool is_play = false;
    double pos = 0.0;
    int trigger_id = 0;
    QString xpath;
};

// Reads one text the page sent to "context": false for text that is not a JSON object, a
// "type" that is not a number, or a type outside 1..15. Missing or mistyped members read
// as 0, false or empty; the slide count is capped at kMaxPPTSlides.
bool parsePPTPageMessage(const QString& text, PPTPageMessage* message);

// The texts of the calls into a deck page. Strings go in as JSON string literals, so
// whatever they hold reaches the page as the same string.
namespace PPTPageCall {
QString gotoStep(int step, int slide);
QString next();
QString prev();
QString clickCount(int slide);
QString runTrigger(int triggerId);
// The position in milliseconds is written in seconds, 6 significant digits.
QString setMediaState(const QString& id, bool play, double positionMs);
QString activeClick(int slide, const QString& xpath);
// The string as a JavaScript string literal, quotes included.
QString stringLiteral(const QString& text);
} // namespace PPTPageCall

} // namespace VX

Q_DECLARE_METATYPE(VX::PPTInitInfo)
Q_DECLARE_METATYPE(VX::PPTProgressInfo)
