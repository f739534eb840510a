#pragma once

#include "base/widgets/shadowdlg.h"

#include <QFrame>
#include <QPointer>


namespace VX {

// A shadow dialog that darkens its parent's card while it is shown.
class MaskLayerDlg : public ShadowDlg {
    Q_OBJECT
public:
    explicit MaskLayerDlg(QWidget* parent = nullptr);
    ~MaskLayerDlg() override;

    void setMaskEnabled(bool enabled);
    bool isMaskEnabled() const { return m_maskEnabled; }
    void setMaskParent(QWidget* widget);
    QFrame* maskFrame() const { return m_maskFrame; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool m_maskEnabled = true;
    QPointer<QFrame> m_maskFrame;
};

// The mask of a layer dialog taken as its parent's rectangle less its layout's margins
// (for a shadow dialog that is the white card).
QRect maskRectFor(const QWidget* parent);

} // namespace VX
