#pragma once

#include <QGuiApplication>
#include <QScreen>

// The tool's widgets grow with the desktop: its height over 1080, fixed at first use.
inline float oeScreenshotScale()
{
    static const float scale = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? float(screen->virtualGeometry().height()) / 1080.0f : 1.0f;
    }();
    return scale;
}

// The primary screen's device pixel ratio; 1 without a screen.
inline qreal oeScreenshotPixelRatio()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}
