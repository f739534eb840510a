// The updater program; everything but the application object lives in the refitter library.
#include "refitter/refitterentry.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    // Before the application object: help needs no display and starts nothing.
    if (VX::RefitterWantsHelp(argc, argv)) {
        std::fputs(VX::RefitterUsage(), stdout);
        return 0;
    }
    QApplication app(argc, argv);
    return VX::RunRefitter(app);
}
