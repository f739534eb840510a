#pragma once

#include <QFrame>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class PLoginEdit;

// A phone or password field of the compact login: the edit, a clear button, a
// show-password button and an underline.
class PLoginEditWidget : public QFrame {
    Q_OBJECT
public:
    enum Type { PhoneType = 0, PasswordType = 1, PlainPasswordType = 2 };

    explicit PLoginEditWidget(QWidget* parent = nullptr);
    ~PLoginEditWidget() override;

    // Once, right after construction.
    void setType(int type);
    int type() const { return m_type; }

    PLoginEdit* lineEdit() const { return m_lineEdit; }
    QPushButton* clearButton() const { return m_clearBtn; }
    QPushButton* visibleButton() const { return m_visibleBtn; }
    QLabel* underline() const { return m_underline; }

    QString textWithoutWhitespace() const;
    QString textWithoutBlanks() const;
    // Phone type only: shows the number in groups of 3, 4 and 4.
    void setAccount(const QString& account);
    void setHighlighted(bool highlighted);
    // Phone type only: puts the grouped number into the field and returns it.
    QString formatPhoneNumber(const QString& text);

signals:
    void sigTextChanged(QString txt);

public slots:
    void slotTextChanged(QString txt);
    void slotTextEdited(QString txt);
    void slotClearBtnClicked();
    void slotLineEditFocusIn();
    void slotLineEditFocusOut();

private:
    void setupUi();
    void configureForType();
    void setUnderlineColor(const char* color);

    QVBoxLayout* m_verticalLayout = nullptr;
    QHBoxLayout* m_rowLayout = nullptr;
    PLoginEdit* m_lineEdit = nullptr;
    QPushButton* m_clearBtn = nullptr;
    QPushButton* m_visibleBtn = nullptr;
    QLabel* m_underline = nullptr;
    int m_type = PhoneType;
};
