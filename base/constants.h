#pragma once

// Process-wide constants shared by the client, the updater and the log uploader.
// They are inline variables: every module that includes this header sees the same object.

#include "base/boardpalette.h"

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <mutex>

namespace VX {

// File suffixes, lower case, without the dot. Compare lower-cased suffixes against them.
inline const QStringList AudioSuffixes = {
    QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("wma"), QStringLiteral("aac"),
    QStringLiteral("flac"), QStringLiteral("m4a"), QStringLiteral("oga"), QStringLiteral("opus")};
inline const QStringList HtmlSuffixes = {QStringLiteral("html")};
inline const QStringList PictureSuffixes = {QStringLiteral("bmp"), QStringLiteral("png"),
                                            QStringLiteral("jpg"), QStringLiteral("jpeg")};
inline const QStringList PdfSuffixes = {QStringLiteral("pdf")};
inline const QStringList PptSuffixes = {QStringLiteral("pptx"), QStringLiteral("ppt"),
                                        QStringLiteral("pptm"), QStringLiteral("zip")};
inline const QStringList VideoSuffixes = {
    QStringLiteral("mp4"), QStringLiteral("3gp"), QStringLiteral("mpg"), QStringLiteral("mpeg"),
    QStringLiteral("3g2"), QStringLiteral("avi"), QStringLiteral("flv"), QStringLiteral("wmv"),
    QStringLiteral("h264"), QStringLiteral("m4v"), QStringLiteral("mj2"), QStringLiteral("mov"),
    QStringLiteral("ogg"), QStringLiteral("ogv"), QStringLiteral("rm"), QStringLiteral("qt"),
    QStringLiteral("vob"), QStringLiteral("webm")};
inline const QStringList BoardFileSuffixes = {QStringLiteral("bs")};
inline const QStringList WordSuffixes = {QStringLiteral("docx"), QStringLiteral("doc")};

// Names under which the programs find and start each other.
inline const QString ClientProcessName = QStringLiteral("classroom");
inline const QString UpdaterProcessName = QStringLiteral("refitter");
inline const QString LogUploaderProcessName = QStringLiteral("logcourier");
inline const QString LogUploaderInstanceKey = QStringLiteral("classroom_uploader");
inline const QString AppShowMessage = QStringLiteral("app_show");
inline const QString AppExitMessage = QStringLiteral("app_exit");

// Command-line keys of the updater, and the client's own start key.
inline const QString UpdaterArgAppDir = QStringLiteral("appDir");
inline const QString UpdaterArgEnv = QStringLiteral("env");
inline const QString UpdaterArgUpdateInfoPath = QStringLiteral("updateInfoPath");
inline const QString UpdaterArgHotfixInfoPath = QStringLiteral("hotfixInfoPath");
inline const QString UpdaterArgUpdateType = QStringLiteral("ut");
inline const QString ClientArgNoCheckUpdate = QStringLiteral("noCheckUpdate");

// Keys of the update manifest.
inline const QString ManifestKeyLatestVer = QStringLiteral("latestVer");
inline const QString ManifestKeyPatches = QStringLiteral("patches");
inline const QString ManifestKeyVersion = QStringLiteral("version");
inline const QString ManifestKeyDate = QStringLiteral("date");
inline const QString ManifestKeyInstaller = QStringLiteral("installer");
inline const QString ManifestKeyDiffPatch = QStringLiteral("diffPatch");
inline const QString ManifestKeyDiffPatchSize = QStringLiteral("diffPatchSize");
inline const QString ManifestKeyTotalPatch = QStringLiteral("totalPatch");
inline const QString ManifestKeyTotalPatchSize = QStringLiteral("totalPatchSize");
inline const QString ManifestKeyMd5File = QStringLiteral("md5File");
inline const QString ManifestKeyConfigUrl = QStringLiteral("configUrl");
inline const QString ManifestKeyUpdateLog = QStringLiteral("updateLog");
inline const QString ManifestKeyForceUpdate = QStringLiteral("forceUpdate");
inline const QString ManifestKeyTotalUpdate = QStringLiteral("totalUpdate");
inline const QString ManifestKeySha256 = QStringLiteral("sha256");

// Files on the update host and the addresses they are read from.
inline const QString UpdateInfoFileName = QStringLiteral("update_info");
inline const QString UpdateInfoQaFileName = QStringLiteral("update_info_qa");
inline const QString HotfixInfoFileName = QStringLiteral("hotfix_info");
// Below the application data folder: where the manifest and the update files land.
inline const QString UpdatePatchFolder = QStringLiteral("/update/update_patch/");
// Below the update address: the test environment's files.
inline const QString UpdateDebugFolder = QStringLiteral("debug/");
inline const QString UpdateHost = QStringLiteral("update.classroom.example.com");
// The manifest travels over TLS like the hotfix description.
inline const QString UpdateBaseUrl =
    QStringLiteral("https://update.classroom.example.com/client/classroom-pc/");
inline const QString HotfixBaseUrl =
    QStringLiteral("https://update.classroom.example.com/client/classroom-pc/hotfix/");
inline const QString MacUpdateBaseUrl =
    QStringLiteral("http://update.classroom.example.com/client/classroom-mac/");

// Local SQLite store of files waiting for upload.
inline const QString LogUploadConnectionName = QStringLiteral("sqlite1");
inline const QString LogUploadTableName = QStringLiteral("LogUploadRecord_v2");
inline const QString LogUploadColumnId = QStringLiteral("id");
inline const QString LogUploadColumnLogType = QStringLiteral("logType");
inline const QString LogUploadColumnCreateTime = QStringLiteral("createTime");
inline const QString LogUploadColumnPlatform = QStringLiteral("platform");
inline const QString LogUploadColumnKey = QStringLiteral("key");
inline const QString LogUploadColumnV1 = QStringLiteral("v1");
inline const QString LogUploadColumnV2 = QStringLiteral("v2");
inline const QString LogUploadColumnUid = QStringLiteral("uid");
inline const QString LogUploadColumnUserName = QStringLiteral("userName");
inline const QString LogUploadColumnUserPhoneNum = QStringLiteral("userPhoneNum");
inline const QString LogUploadColumnSystem = QStringLiteral("system");
inline const QString LogUploadColumnVersion = QStringLiteral("version");
inline const QString LogUploadColumnModel = QStringLiteral("model");
inline const QString LogUploadColumnFilePath = QStringLiteral("filePath");
inline const QString LogUploadColumnFlag = QStringLiteral("flag");
inline const QString LogUploadColumnFileName = QStringLiteral("fileName");
// Replay positions.
inline const QString ReplayRecordTableName = QStringLiteral("replay_record");

// Other names and texts.
inline const QString ConfigEnvKey = QStringLiteral("ENV");
inline const QString UserInfoGroup = QStringLiteral("user_info");
inline const QString CoursewaresFolderName = QStringLiteral("coursewares");
inline const QString ReplaysFolderName = QStringLiteral("replays");
inline const QString TempFolderName = QStringLiteral("temp");
inline const QString QmlRootObjectName = QStringLiteral("RootObject");
inline const QByteArray ServerTimeZoneId = QByteArrayLiteral("UTC+08:00");

// Initial settings of the log front end.
inline const QString LogFieldPrefix = QStringLiteral("[");
inline const QString LogFieldSuffix = QStringLiteral("]");
constexpr int LogDefaultFieldFlags = 63;
constexpr int LogDefaultMinLevel = 0;

// Sizes of the user interface, named after their first user.
inline const QSize MemberTileButtonSize(24, 24);            // also the page tool bar
inline const QSize MemberTileDefaultSize(320, 240);
inline const QSize MemberTileSmallSize(80, 60);
inline const QSize MemberTileReferenceCanvasSize(1487, 836);
inline const QSize CameraStripTileSize(180, 135);
inline const QSize ReferenceScreenSize(1920, 1080);         // member tiles, contest widgets
inline const QSize SmallIconSize(16, 16);                   // praise, hand-up, tool bar, dialogs
inline const QSize GiftIconSize(34, 34);                    // also the schedule view
inline const QSize RankingAvatarSize(40, 40);               // also the chat icon
inline const QSize DialogIconSize(20, 20);                  // toast, dialogs, media and title bars
inline const QSize DialogButtonSize(98, 28);                // OK/Cancel of the message boxes
inline const QSize CloudDriveIconSize(22, 22);
inline const QSize PenListIconSize(10, 10);
inline const QSizeF BoardControlBoxSize(10.0, 10.0);        // also the writing indicator
inline const QSize ClassToolButtonSize(26, 26);             // also the chat tool bar
inline const QSize ChatToolBarSize(270, 40);                // also the course info box
inline const QSize HandUpItemSize(50, 32);
inline const QSize MediaMaskButtonSize(60, 60);
inline const QSize ConvertingIconSize(48, 48);
inline const QSize MediaToolButtonSize(30, 20);             // media and page tool bars
inline const QSize LoadFailureButtonSize(98, 36);           // also the device tests
inline const QSize AnswerNavigationIconSize(18, 18);        // also the course history box
inline const QSize DeviceTestLabelSize(170, 25);
inline const QSize DeviceTestIconSize(51, 51);
inline const QSize DeviceTestPreviewSize(160, 120);
inline const QSize DeviceTestLevelSize(170, 20);

// Colours of the user interface.
inline const QColor ProgressEmptyColor(0xD8, 0xD8, 0xD8);   // also the camera test
inline const QColor BoardBoundingBoxColor(0x2A, 0x35, 0x54);
inline const QColor BoardDataDefaultColor = castToColor(BoardColorBlue);
inline const QColor CanvasDarkBackgroundColor(QStringLiteral("#333333"));
inline const QColor CanvasLightBackgroundColor(QStringLiteral("#EEEEEE"));

inline const QString DeviceTestTipStyleSheet = QStringLiteral(
    "QLabel{font-size:12px;font-weight:400;color:rgba(3,181,173,1);line-height:15px;}");
inline const QString CloudNewFolderIcon =
    QStringLiteral(":/Image/Content/Filesystem/icon_icould_newfolder.png");
inline const QString CloudDeleteIcon =
    QStringLiteral(":/Image/Content/Filesystem/icon_icould_delete.png");

// The all-zero identifier the smart-pen engine starts from.
inline const QUuid SmartPenNullId;

// Serialises the image scaling tasks.
inline std::mutex ImageScaleMutex;

} // namespace VX
