#pragma once

#include <QString>

namespace VX {

// Gift pictures of the reward flow: where a URL's file lives and which file a view may show.
namespace ScorePicture {

// The placeholder for widgets and for QML.
QString placeholder();
QString qmlPlaceholder();
// The local file of a picture URL; empty when the URL is not http/https or gives no safe name.
QString localPath(const QString& url);
// A file a QML image may decode as it is: the file itself when it is a picture within the
// image cap, a capped copy beside it when it is larger, empty when it is no picture.
QString displayFile(const QString& path);
// Whether the file holds a picture Qt can read.
bool isPicture(const QString& path);
// "file:///" + the path with forward slashes.
QString fileUrl(const QString& path);

} // namespace ScorePicture

} // namespace VX
