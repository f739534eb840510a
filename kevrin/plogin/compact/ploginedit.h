#pragma once

#include "kevrin/loginshared/loginedit.h"

// The line edit of every compact login field: Return and Enter become enterKeyPress, and
// the text is drawn larger once something is typed.
class PLoginEdit : public VX::LoginEdit {
    Q_OBJECT
public:
    explicit PLoginEdit(QWidget* parent = nullptr);

public slots:
    void slotTextChanged(QString txt);
};
