/*
 * Builds the member table and keeps its avatars coming. The view owns the model, the delegate and
 * a download sequence, and passes the delegate's remind requests on as its own signal. Each model
 * reset hands the web addresses of the current rows to the downloads; a finished download repaints
 * the viewport, and the delegate then finds the file on disk.
 */
#include "kevrin/classroomwindow/score/scoreusergifttableview.h"

#include "kevrin/camera/praise/praiserankingdownloadsequence.h"
#include "kevrin/classroomwindow/score/scoreusergifttabledelegate.h"
#include "kevrin/classroomwindow/score/scoreusergifttablemodel.h"

#include <QHeaderView>
#include <QUrl>

namespace VX {

ScoreUserGiftTableView::ScoreUserGiftTableView(QWidget* parent)
    : QTableView(parent), m_downloads(new PraiseRankingDownloadSequence(this))
{
    setObjectName(QStringLiteral("ScoreUserGiftTableView"));
    m_model = new ScoreUserGiftTableModel(this);
    m_delegate = new ScoreUserGiftTableDelegate(m_model, this);
    // The model has to be set before the column setup below, because the header has no sections to
    // size until a model gives it columns.
    setModel(m_model);
    setItemDelegate(m_delegate);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // This keeps cell editors from opening; mouse events still reach the delegate's editorEvent,
    // on which the state button depends.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Together 376 pixels, which fits in the 390 that the reward panel gives the table.
    const int widths[] = {88, 155, 133};
    for (int column = 0; column < 3; ++column) {
        horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
        setColumnWidth(column, widths[column]);
    }
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setSelectionMode(QAbstractItemView::NoSelection);
    setShowGrid(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(60);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ScoreUserGiftTableView::onModelReset);
    connect(m_delegate, &ScoreUserGiftTableDelegate::remindChooseGift, this, &ScoreUserGiftTableView::remindChooseGift);
    // A downloaded avatar is drawn at the next paint.
    connect(m_downloads, &PraiseRankingDownloadSequence::taskFinished, viewport(), [this] { viewport()->update(); });
}

void ScoreUserGiftTableView::onModelReset()
{
    // Only web addresses are fetched; other photos keep the default avatar.
    QList<QString> urls;
    // Every reset passes the addresses of all current rows again, not just those of new members.
    for (const QString& url : m_model->photoUrls()) {
        const QString scheme = QUrl(url).scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            urls << url;
    }
    if (!urls.isEmpty())
        m_downloads->addDownloadUrls(urls);
}

} // namespace VX
