/*
 * Draws a checkable tab whose two icons are downloaded on construction and swapped by state. Each
 * finished download is matched to its icon by the local path computed beforehand, so the order of
 * arrival does not matter. Toggling, entering and leaving then choose between the two stored
 * icons.
 */
#include "kevrin/classroomwindow/coursewaresource/tabwidget.h"

#include "base/imagecap.h"
#include "kevrin/classroomwindow/coursewaresource/coursewaresourceurlmaker.h"
#include "kevrin/http/downloadhelper.h"
#include "kevrin/settings/userconfig.h"

#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QUrl>

namespace VX {

TabWidget::TabWidget(const CoursewareSourceInfo& source, QWidget* parent) : QPushButton(parent), source_(source)
{
    setObjectName(QStringLiteral("CoursewareSourceTabWidget"));
    setCursor(Qt::PointingHandCursor);
    setCheckable(true);
    setText(source_.name);
    connect(this, &QPushButton::toggled, this, &TabWidget::showStateIcon);

    download_ = new DownloadHelper(this);
    download_->setCoverExisted(false);
    connect(download_, &DownloadHelper::signal_downloadFileSucceed, this, &TabWidget::onDownloadIconFinsihed);
    // Which picture is which follows from the request, not from the file's name.
    const QUrl normal(source_.normal_icon);
    const QUrl checked(source_.checked_icon);
    normalPath_ = UserConfig::LocalPathForUrl(normal);
    checkedPath_ = UserConfig::LocalPathForUrl(checked);
    for (const auto& icon : {qMakePair(normal, normalPath_), qMakePair(checked, checkedPath_)}) {
        // An address with no local path is not requested, and its icon stays empty.
        if (icon.second.isEmpty())
            continue;
        QDir().mkpath(QFileInfo(icon.second).absolutePath());
        download_->DownloadFile(icon.first.toString(QUrl::FullyEncoded), icon.second);
    }
}

QString TabWidget::url() const
{
    return CoursewareSourceUrlMaker::makeSourceCommonUrlDirectly(QUrl(source_.url)).toString();
}

void TabWidget::onDownloadIconFinsihed(QString filePath)
{
    const QImage picture = readImageWithinCap(filePath);
    if (picture.isNull())
        return;
    const QIcon icon(QPixmap::fromImage(picture));
    // Two separate tests rather than an else: if both addresses map to the same path, one download
    // fills both icons.
    if (filePath == checkedPath_)
        checkedIcon_ = icon;
    if (filePath == normalPath_)
        normalIcon_ = icon;
    // Sets the normal icon only while nothing is shown, so a late download does not replace an
    // icon already on the tab.
    if (this->icon().isNull() && !normalIcon_.isNull())
        setIcon(normalIcon_);
}

void TabWidget::showStateIcon() { setIcon(isChecked() ? checkedIcon_ : normalIcon_); }

void TabWidget::enterEvent(QEvent* event)
{
    setIcon(checkedIcon_);
    QPushButton::enterEvent(event);
}

void TabWidget::leaveEvent(QEvent* event)
{
    // A checked tab keeps its checked icon when the pointer leaves.
    if (!isChecked())
        setIcon(normalIcon_);
    QPushButton::leaveEvent(event);
}

} // namespace VX
