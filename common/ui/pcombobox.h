#pragma once

#include <QComboBox>

// A combo box whose list opens as a plain drop-down below the box, without a shadow.
class PComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit PComboBox(QWidget* parent = nullptr);
};
