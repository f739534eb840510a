#pragma once

// Start-up timing for bench/startup. Only when VX_STARTUP_PROBE is set in the environment:
// the watched window's first show and its first painted frame go to stderr as steady-clock
// times ("startup-probe shown <ns>", "startup-probe painted <ns>"), then the application
// quits so the normal shutdown runs. Header only, so the benchmark's anchor program shares
// it without linking anything of ours.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace VX {

class StartupProbe : public QObject {
public:
    static bool enabled() { return !qEnvironmentVariableIsEmpty("VX_STARTUP_PROBE"); }

    // Does nothing unless the benchmark asked for it.
    static void watch(QWidget* window)
    {
        if (window && enabled())
            window->installEventFilter(new StartupProbe(window));
    }

    static void report(const char* mark)
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::fprintf(stderr, "startup-probe %s %lld\n", mark,
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
        std::fflush(stderr);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !m_shown) {
            m_shown = true;
            report("shown");
        } else if (event->type() == QEvent::Paint && m_shown && !m_painted) {
            m_painted = true;
            // Runs once this paint pass, children and flush included, is over.
            QTimer::singleShot(0, this, [] {
                report("painted");
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    using QObject::QObject;

    bool m_shown = false;
    bool m_painted = false;
};

} // namespace VX
