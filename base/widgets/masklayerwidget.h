#pragma once

#include <QFrame>
#include <QPointer>

namespace VX {

// A panel inside a window that darkens the rest of its parent while it is shown.
// The mask belongs to the parent, which deletes it.
class MaskLayerWidget : public QFrame {
    Q_OBJECT
public:
    explicit MaskLayerWidget(QWidget* parent = nullptr);

    void setMaskEnabled(bool enabled);
    void setMaskGeometry(const QRect& rect);
    void setMaskParent(QWidget* widget);
    QFrame* maskFrame() const { return m_maskFrame; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool m_maskEnabled = true;
    QPointer<QFrame> m_maskFrame;
};

} // namespace VX
