#pragma once

#include "kevrin/common/qml/qmlwidget.h"
#include "kevrin/http/scorerecords.h"

namespace VX {

// The row of score cards of one notice, on "Score/ScoreCardListView.qml".
class ScoreCardListQmlView : public QmlWidget {
    Q_OBJECT
public:
    ScoreCardListQmlView(const GetScoreCardNotifyResp& info, QWidget* parent = nullptr);

signals:
    void cardFlipped(int score);
    void playMusic();
};

} // namespace VX
