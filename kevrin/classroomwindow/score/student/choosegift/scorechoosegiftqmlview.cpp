/*
 * Shows the gifts on offer in a QML view and fills in their pictures as they become available. The
 * constructor inserts the gifts with a placeholder, then uses a picture already on disk at once or
 * asks the helper to download it. Finished downloads come back by path, and m_pending turns that
 * path into the gift to update.
 */
#include "kevrin/classroomwindow/score/student/choosegift/scorechoosegiftqmlview.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/score/scorepicture.h"
#include "kevrin/http/downloadhelper.h"
#include "kevrin/settings/globalconfig.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlProperty>
#include <QQuickItem>

namespace VX {

namespace {
QString slashed(QString path)
{
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}
} // namespace

ScoreChooseGiftQmlView::ScoreChooseGiftQmlView(const GetAvailableGiftListResponse& list, QWidget* parent)
    : QmlWidget(QStringLiteral("Score/ScoreChooseGiftView.qml"), parent), m_download(new DownloadHelper(this))
{
    setResizeMode(QQuickWidget::SizeRootObjectToView);
    const QString root = QStringLiteral("RootObject");
    for (const AvailableGiftInfo& gift : list.items)
        invokeQmlMethod(root, "insertGift", Q_ARG(QVariant, QString::number(gift.item_id)),
                        Q_ARG(QVariant, gift.item_name), Q_ARG(QVariant, ScorePicture::qmlPlaceholder()));
    // Connected before the first download starts, so that no finished file can be missed.
    connect(m_download, &DownloadHelper::signal_downloadFileSucceed, this, &ScoreChooseGiftQmlView::onDownloadImgFinished);
    for (const AvailableGiftInfo& gift : list.items) {
        const QString local = slashed(ScorePicture::localPath(gift.item_url));
        if (local.isEmpty())
            continue; // no address to fetch: the placeholder stays
        if (QFileInfo(local).isFile()) {
            showPicture(gift.item_id, local);
            continue;
        }
        const bool started = m_pending.contains(local);
        m_pending.insert(local, gift.item_id);
        if (!started) {
            QDir().mkpath(QFileInfo(local).absolutePath());
            m_download->DownloadFile(gift.item_url, local);
        }
    }
    setQmlProperty(root, QStringLiteral("autoGLEnabled"), GlobalConfig::GetInstance()->GetAutoOpenGL());
    // The signal belongs to the QML root and has no C++ member to point at, hence the string form.
    // rootObject() is null when the QML did not load.
    if (QQuickItem* item = rootObject())
        connect(item, SIGNAL(selectedItemChanged(QString)), this, SIGNAL(selectedItemChanged(QString)));
}

void ScoreChooseGiftQmlView::showPicture(qint64 itemId, const QString& path)
{
    const QString file = ScorePicture::displayFile(path);
    if (file.isEmpty())
        return;
    invokeQmlMethod(QStringLiteral("RootObject"), "updateImgUrl", Q_ARG(QVariant, QString::number(itemId)),
                    Q_ARG(QVariant, ScorePicture::fileUrl(file)));
}

void ScoreChooseGiftQmlView::onDownloadImgFinished(QString filePath)
{
    const QString path = slashed(filePath);
    auto it = m_pending.find(path);
    if (it == m_pending.end())
        return;
    // Copied out first, because erase makes the iterator invalid.
    const qint64 itemId = it.value();
    m_pending.erase(it);
    showPicture(itemId, path);
}

// Gives -1 when the QML root is absent or its property is not a decimal number, an empty text
// included.
qint64 ScoreChooseGiftQmlView::selectedItemId() const
{
    QQuickItem* root = rootObject();
    if (!root)
        return -1;
    bool ok = false;
    const qint64 id = QQmlProperty::read(root, QStringLiteral("gitemId")).toString().toLongLong(&ok, 10);
    return ok ? id : -1;
}

} // namespace VX
