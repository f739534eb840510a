/*
 * Fills the QML card row with the scores of a notice and passes its flip and click signals on to
 * C++.
 */
#include "kevrin/classroomwindow/score/student/cardlist/scorecardlistqmlview.h"

#include <QQuickItem>

namespace VX {

ScoreCardListQmlView::ScoreCardListQmlView(const GetScoreCardNotifyResp& info, QWidget* parent)
    : QmlWidget(QStringLiteral("Score/ScoreCardListView.qml"), parent)
{
    setResizeMode(QQuickWidget::SizeRootObjectToView);
    // Scores above INT_MAX are capped, since a plain cast could make them negative: 3000000000
    // becomes 2147483647.
    for (quint32 score : info.score_list)
        invokeQmlMethod(QStringLiteral("RootObject"), "insertItem", Q_ARG(QVariant, QVariant(int(qMin<quint32>(score, INT_MAX)))));
    if (QQuickItem* root = rootObject()) {
        connect(root, SIGNAL(signalCardFlipped(int)), this, SIGNAL(cardFlipped(int)));
        connect(root, SIGNAL(cardClicked()), this, SIGNAL(playMusic()));
    }
}

} // namespace VX
