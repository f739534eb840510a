#pragma once

#include "base/widgets/customlineedit.h"

namespace VX {

// Line edit of the login forms: Return and Enter become enterKeyPress and go no further.
class LoginEdit : public CustomLineEdit {
    Q_OBJECT
public:
    explicit LoginEdit(QWidget* parent = nullptr);

signals:
    void enterKeyPress();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace VX
