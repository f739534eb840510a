// Deck page messages on arbitrary text: a message is either dropped or read within its
// bounds, and the call texts built from what a page or a member sent stay one call.

#include "kevrin/classroomwindow/canvas/ppt/command/pptpageprotocol.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    VX::PPTPageMessage message;
    if (!VX::parsePPTPageMessage(text, &message))
        return 0;
    if (message.type < 1 || message.type > 15)
        __builtin_trap();
    if (message.init.total_slides < 0 || message.init.total_slides > VX::kMaxPPTSlides)
        __builtin_trap();
    // A string argument never ends the call early: its literal is one quoted token.
    const QString literal = VX::PPTPageCall::stringLiteral(message.xpath + message.id);
    if (!literal.startsWith(QLatin1Char('"')) || !literal.endsWith(QLatin1Char('"')) || literal.contains(QLatin1Char('\n'))
        || literal.contains(QChar(0x2028)) || literal.contains(QChar(0x2029)))
        __builtin_trap();
    VX::PPTPageCall::activeClick(message.slide, message.xpath);
    VX::PPTPageCall::setMediaState(message.id, message.is_play, message.pos * 1000.0);
    return 0;
}
