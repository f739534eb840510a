#pragma once

#include "base/widgets/shadowdlg.h"

class PUserListWidget;

// The classroom's member dialog over the canvas: the in-room list and, for teachers and
// assistants, the class roster.
class PUserListDialog : public VX::ShadowDlg {
    Q_OBJECT

public:
    explicit PUserListDialog(QWidget* parent = nullptr);
    ~PUserListDialog() override;

    PUserListWidget* userListWidget() const { return m_userListWidget; }

    // Centres on the direct parent, 40 pixels above its middle, without clamping to the screen.
    void CenterToParent() override;
    void clearRoomUsers();
    void setOperable(bool operable);

private:
    PUserListWidget* m_userListWidget = nullptr;
};
