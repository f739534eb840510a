/*
 * Declares the frame that gathers the avatar, the name label, the page buttons, the marks and the
 * popup menu into one widget. Its private slots receive a NavNamedButton pointer, while the public
 * signal carries only an int, so listeners need not know the button class. Outside code reaches
 * the parts through accessors that return the stored pointers unchecked, and those pointers start
 * out null.
 */
#pragma once

#include <QFrame>
#include <QString>

#include <functional>

// Declaring the classes is enough while only pointers to them appear here; a source file that
// calls into one of them needs that class's own header.
class QLabel;

namespace VX {

class DownloadHelper;
class NavMenuWidget;
class NavNamedButton;
class NavScoreHelper;
class RoundCornerMark;
class RoundImgLabel;
class UserSettingWidget;

// The main window's left column: the user's avatar and nick name, the four page buttons
// (one checked at a time), the count badge on the schedule button, the device-test dot, and
// the menu button with its popup menu.
class NavWidget : public QFrame {
    Q_OBJECT
public:
    explicit NavWidget(QWidget* parent = nullptr);
    ~NavWidget() override;

    void setNickName(const QString& name);
    // Shows or hides the device-test dot by the stored test flag.
    void updateDeviceDetectMark();

    RoundImgLabel* avatar() const { return m_avatarLabel; }
    QLabel* nameLabel() const { return m_nameLabel; }
    NavNamedButton* button(int navType) const;
    NavNamedButton* currentButton() const { return m_currentBtn; }
    RoundCornerMark* courseMark() const { return m_courseMark; }
    RoundCornerMark* deviceDetectMark() const { return m_deviceDetectMark; }
    NavMenuWidget* menuWidget() const { return m_menuWidget; }
    UserSettingWidget* userSettingWidget() const { return m_userSettingWidget; }
    NavScoreHelper* scoreHelper() const { return m_scoreHelper; }
    QString avatarLocalPath() const { return m_avatarLocalPath; }
    QString avatarUrl() const { return m_avatarUrl; }

signals:
    void btnClicked(int nav_type);
    void menuAboutBtnClicked();
    void menuLogoutBtnClicked();
    void courseMarkClicked();

public slots:
    void onDeviceDetectedFlagChanged();
    void onCourseCornerNeedChanged(int inc);
    void onCourseCornerNeedReset(int count);
    void onMenuClearCacheBtnClicked();
    void onClearCacheFinished();

private slots:
    // The parameter types are written with VX:: because moc records them as text, and a
    // string-based connect compares that text.
    void navBtnClicked(VX::NavNamedButton* group);
    void menuBtnClicked(const VX::NavNamedButton* btn);
    void OnDownloadAvatarFailed();
    void OnDownloadAvatarSucceed(QString avatar_local_path);
    void onCourseMarkClicked();
    void onAutoGLOpened();
    void onAutoGLClosed();
    void onHighDpiScalingOpened();
    void onHighDpiScalingClosed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void createConnections();
    void loadAvatar();
    void downloadAvatar(const QString& url);
    void setAvatarLocalPath(const QString& path);
    void toggleUserSetting();
    RoundCornerMark* ensureCourseMark();
    RoundCornerMark* ensureDeviceDetectMark();
    void buildMenu();
    // onAccept is only a reference to the caller's function object: a handler that runs after this
    // call returns must hold a copy.
    void confirmSwitch(const char* titleKey, const char* textKey, bool withCancel, const std::function<void()>& onAccept);
    void toast(QWidget* over, const char* key);

    RoundImgLabel* m_avatarLabel = nullptr;
    QLabel* m_nameLabel = nullptr;
    NavNamedButton* m_scheduleBtn = nullptr;
    NavNamedButton* m_historyBtn = nullptr;
    NavNamedButton* m_icloudBtn = nullptr;
    NavNamedButton* m_devBtn = nullptr;
    NavNamedButton* m_menuBtn = nullptr;
    // Starts null, so currentButton() can return null until a button has been made current.
    NavNamedButton* m_currentBtn = nullptr;
    QString m_avatarLocalPath;
    QString m_avatarUrl;
    DownloadHelper* m_avatarDownloader = nullptr;
    RoundCornerMark* m_courseMark = nullptr;
    RoundCornerMark* m_deviceDetectMark = nullptr;
    NavMenuWidget* m_menuWidget = nullptr;
    UserSettingWidget* m_userSettingWidget = nullptr;
    NavScoreHelper* m_scoreHelper = nullptr;
};

} // namespace VX
