#pragma once

#include <QProgressBar>

// The update window's thin progress bar: a rounded track with a gradient fill.
class MyProgress : public QProgressBar {
    Q_OBJECT

public:
    using QProgressBar::QProgressBar;

protected:
    void paintEvent(QPaintEvent* event) override;
};
