#pragma once

#include "kevrin/classroomwindow/score/congratulationinfo.h"

#include <QFrame>

class QGraphicsOpacityEffect;
class QLabel;
class QParallelAnimationGroup;

namespace VX {

class DownloadHelper;
class RoundImgLabel;

// The banner every member sees when a student reaches his target: it slides down from the
// canvas's top edge, stays a while and fades out, then closes and deletes itself.
class CongratulationWidget : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 235;
    static constexpr int kHeight = 50;
    static constexpr int kDrop = 55;

    CongratulationWidget(const CongratulationInfo& info, QWidget* parent);

    // Durations in milliseconds; tests shorten them.
    static int& slideMs();
    static int& holdMs();
    static int& fadeMs();

    RoundImgLabel* picture() const { return m_picture; }
    QLabel* line() const { return m_line; }

signals:
    void closed();

public slots:
    void onImgDownloadDone(QString filePath);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fadeOut();

    QParallelAnimationGroup* m_entry = nullptr;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    RoundImgLabel* m_picture = nullptr;
    QLabel* m_line = nullptr;
    DownloadHelper* m_download = nullptr;
    bool m_started = false;
};

} // namespace VX
