#pragma once

// Start-up timing for bench/startup. Only when VX_STARTUP_PROBE is set in the environment:
// the watched window's first show and its first painted frame go to stderr as steady-clock
// times ("startup-probe shown <ns>", "startup-probe painted <ns>"), then the window's state as
// painted ("startup-probe state" and tab-separated fields: its size, its font's family, the
// share of its pixels off its most common colour, then each visible label's text, line edit's
// placeholder and echo mode and button's text), then the application quits so the normal
// shutdown runs. Header only, so the benchmark's anchor program shares
// it without linking anything of ours.

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QStringList>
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

    static void reportState(QWidget* window)
    {
        const auto clean = [](QString text) {
            return text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        };
        const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QHash<QRgb, qint64> colours;
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                ++colours[line[x]];
        }
        qint64 most = 0;
        for (qint64 count : colours)
            most = qMax(most, count);
        const qint64 pixels = qint64(image.width()) * image.height();
        QStringList fields{QStringLiteral("%1x%2").arg(window->width()).arg(window->height()),
                           clean(window->font().family()),
                           QString::number(pixels > 0 ? double(pixels - most) / double(pixels) : 0.0, 'f', 3)};
        for (const QWidget* child : window->findChildren<QWidget*>()) {
            if (!child->isVisibleTo(window))
                continue;
            if (const auto* label = qobject_cast<const QLabel*>(child))
                fields << QStringLiteral("label:") + clean(label->text());
            else if (const auto* edit = qobject_cast<const QLineEdit*>(child))
                fields << QStringLiteral("edit:") + clean(edit->placeholderText())
                        + (edit->echoMode() == QLineEdit::Normal ? QString() : QStringLiteral(":hidden"));
            else if (const auto* button = qobject_cast<const QAbstractButton*>(child))
                fields << QStringLiteral("button:") + clean(button->text());
        }
        std::fprintf(stderr, "startup-probe state\t%s\n", fields.join(QLatin1Char('\t')).toUtf8().constData());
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
            QWidget* window = qobject_cast<QWidget*>(watched);
            QTimer::singleShot(0, this, [window] {
                report("painted");
                if (window)
                    reportState(window);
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
