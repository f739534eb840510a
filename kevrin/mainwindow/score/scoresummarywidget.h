#pragma once

#include <QFrame>
#include <QSet>
#include <QString>

class QLabel;

namespace VX {

class AnimatedProgressBar;
class DownloadHelper;
class RoundImgLabel;
struct UserScoreState;

// The small card of the user's task score: current and target score, what is missing, a
// bar and the target gift's picture. It keeps no copy of the state; its keeper calls
// updateContent after every change.
class ScoreSummaryWidget : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 294;
    static constexpr int kHeight = 126;

    ScoreSummaryWidget(const UserScoreState* state, QWidget* parent = nullptr);

    void updateContent(const UserScoreState& state);

    AnimatedProgressBar* progressBar() const { return m_progress; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* scoreLabel() const { return m_score; }
    QLabel* targetLabel() const { return m_target; }
    QLabel* missingLabel() const { return m_missing; }
    RoundImgLabel* picture() const { return m_picture; }
    // The file the picture shows, or the one being fetched for it.
    QString picturePath() const { return m_picturePath; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showGiftPicture(const QString& url);
    void onPictureDownloaded(const QString& path);

    AnimatedProgressBar* m_progress = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_score = nullptr;
    QLabel* m_target = nullptr;
    QLabel* m_missing = nullptr;
    RoundImgLabel* m_picture = nullptr;
    DownloadHelper* m_downloader = nullptr;
    QString m_picturePath;
    QSet<QString> m_fetching;
};

} // namespace VX
