#pragma once

#include <QString>
#include <QTextEdit>

#include <functional>

class QLabel;

namespace VX {

class SensityWordUtility;

// The chat panel's text field with inline emotions: decides when a message may leave and
// turns the rich text into the message text, emotions written "[:n:]".
class ChatInputView : public QTextEdit {
    Q_OBJECT

public:
    using Clock = std::function<uint()>;

    explicit ChatInputView(QWidget* parent = nullptr);
    ~ChatInputView() override;

    void setTeacherMode(bool teacherSide);
    bool isTeacherMode() const { return m_teacherSide; }
    void setProhibited(bool prohibited);
    void insertEmotion(int id);
    QString toMessageText(const QString& html) const;
    bool pasteRichText(const QString& html);

    // Seconds since 1970; tests give their own.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    SensityWordUtility* wordChecker() const { return m_checker; }
    QLabel* prohibitLabel() const { return m_prohibitLabel; }

    int maxMessageBytes() const;

signals:
    void inputFast();
    void inputSent(QString message);

public slots:
    void onTextChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void send();
    uint now() const;
    void trimToLimit();

    bool m_teacherSide = false;
    uint m_lastSent = 0;
    QLabel* m_prohibitLabel = nullptr;
    SensityWordUtility* m_checker = nullptr;
    Clock m_clock;
    // Where and how long the last edit was, so an overlong insertion is cut from itself.
    int m_lastEditPos = 0;
    int m_lastEditAdded = 0;
    bool m_trimming = false;
};

} // namespace VX
