#pragma once

#include "base/widgets/masklayerdlg.h"

class QKeyEvent;

namespace VX {

class ClickableLabel;

// The about box: icon, product name, version and copyright. The icon dodges three clicks
// (shake, shake, fall); three Space releases in a row open the credits panel.
class AboutDlg : public MaskLayerDlg {
    Q_OBJECT
public:
    explicit AboutDlg(QWidget* parent = nullptr);

    // Clicks the icon still takes after the dialog was last shown; shared by every dialog.
    static int iconNudgesLeft();

    ClickableLabel* icon() const { return m_icon; }
    int spaceReleaseCount() const { return m_spaceReleaseCount; }
    // The version text shown, "V" and the installation's version.
    QString versionText() const;

    // Timings that tests shorten.
    void setSpaceResetMs(int ms) { m_spaceResetMs = ms; }
    void setIconAnimationMs(int ms) { m_iconAnimationMs = ms; }

public slots:
    void onIconClicked();

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ClickableLabel* m_icon = nullptr;
    int m_spaceReleaseCount = 0;
    int m_spaceResetMs = 3000;
    int m_iconAnimationMs = 500;
    QString m_version;
};

} // namespace VX
