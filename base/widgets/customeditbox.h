/*
 * Gives callers one search field with its own signals: signal_textEdited carries the user's text,
 * signal_search follows Return in the edit, and focusIn and focusOut mark the active state. The
 * delay, pattern and style are set through methods, while the accessors hand out inner widgets
 * that stay owned by the box.
 */
#pragma once

#include <QFrame>

class QPushButton;
class QTimer;

namespace VX {

class CustomLineEdit;

// The search box: a line edit with a magnifier, a clear button while there is text, an
// optional go button, an active border while focused and an optional typing delay.
class CustomEditBox : public QFrame {
    Q_OBJECT
public:
    explicit CustomEditBox(QWidget* parent = nullptr);
    CustomEditBox(int type, QWidget* parent);
    ~CustomEditBox() override;

    QString text() const;
    void setText(const QString& text);
    void clear();
    void selectAll();
    void setFocus();
    void setPlaceholderText(const QString& text);
    void setEditObjectName(const QString& name);
    void setRegExp(const QString& pattern);
    void setSearchDelay(int ms);
    void setEnterEnabled(bool enabled);
    void useFlatStyle();

    CustomLineEdit* lineEdit() const { return m_lineEdit; }
    QPushButton* searchButton() const { return m_searchBtn; }
    QPushButton* clearButton() const { return m_clearBtn; }
    // Hidden after construction. The box connects nothing to its clicks, so whoever shows it has
    // to do that.
    QPushButton* goButton() const { return m_goBtn; }

signals:
    void signal_search();
    void signal_clear();
    void signal_textEdited(const QString& text);
    void enterKeyPressed();
    void focusIn();
    void focusOut();

public slots:
    void slotTextChanged(const QString& txt);
    void slotTextEdited(const QString& txt);
    void slotClearBtnClicked();
    void lineEditFocusIn();
    void lineEditFocusOut();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    void placeButtons();
    void repolishEdit();

    CustomLineEdit* m_lineEdit = nullptr;
    QPushButton* m_searchBtn = nullptr;
    QPushButton* m_clearBtn = nullptr;
    QPushButton* m_goBtn = nullptr;
    bool m_enterEnabled = true;
    // Null until setSearchDelay is called; while it is null, edits are reported at once.
    QTimer* m_searchTimer = nullptr;
};

} // namespace VX
