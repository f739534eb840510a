#pragma once

#include <QFrame>

namespace VX {

// A panel inside a window drawn as a white card with the 5-pixel shadow of the dialogs.
class ShadowView : public QFrame {
    Q_OBJECT
public:
    explicit ShadowView(QWidget* parent = nullptr);

    QFrame* contentFrame() const { return m_contentFrame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFrame* m_contentFrame = nullptr;
};

} // namespace VX
