/*
 * Combines a line edit with three small buttons laid over it and reports what the user does there.
 * The user's edits pass through slotTextEdited, which reports them at once or, after
 * setSearchDelay, when typing pauses; text set by the program updates the clear button without
 * being reported. Focus changes of the inner edit set its state property, and repolishEdit makes
 * the style follow. The buttons are outside the layout, so placeButtons has to run again after a
 * resize or a text change.
 */
#include "base/widgets/customeditbox.h"

#include "base/locale.h"
#include "base/widgets/customlineedit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTimer>

namespace VX {

CustomEditBox::CustomEditBox(QWidget* parent)
    : CustomEditBox(0, parent)
{
}

CustomEditBox::CustomEditBox(int type, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("CustomEditBox"));

    m_lineEdit = new CustomLineEdit(type, this);
    m_lineEdit->setObjectName(QStringLiteral("CustomEditBoxLineEdit"));
    m_lineEdit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_lineEdit->setPlaceholderText(Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_SEARCH_NAME")));
    m_lineEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_lineEdit);

    // The buttons float over the edit and are placed by hand.
    m_searchBtn = new QPushButton(this);
    m_searchBtn->setObjectName(QStringLiteral("CustomEditBoxSearchBtn"));
    m_searchBtn->setFixedSize(12, 12);

    m_clearBtn = new QPushButton(this);
    m_clearBtn->setObjectName(QStringLiteral("CustomEditBoxClearBtn"));
    m_clearBtn->setFixedSize(16, 16);
    m_clearBtn->setCursor(Qt::PointingHandCursor);
    m_clearBtn->hide();

    m_goBtn = new QPushButton(this);
    m_goBtn->setObjectName(QStringLiteral("CustomEditBoxGoBtn"));
    m_goBtn->setFixedSize(20, 20);
    m_goBtn->setCursor(Qt::PointingHandCursor);
    m_goBtn->hide();

    // textChanged fires for changes by program and user alike, textEdited for the user's alone.
    // Keeping them apart means that setText updates the clear button but starts no search.
    connect(m_lineEdit, &QLineEdit::textChanged, this, &CustomEditBox::slotTextChanged);
    connect(m_lineEdit, &QLineEdit::textEdited, this, &CustomEditBox::slotTextEdited);
    connect(m_lineEdit, &QLineEdit::returnPressed, this, &CustomEditBox::signal_search);
    connect(m_lineEdit, &CustomLineEdit::signal_focusInEvent, this, &CustomEditBox::lineEditFocusIn);
    connect(m_lineEdit, &CustomLineEdit::signal_focusOutEvent, this, &CustomEditBox::lineEditFocusOut);
    connect(m_clearBtn, &QPushButton::clicked, this, &CustomEditBox::slotClearBtnClicked);
}

CustomEditBox::~CustomEditBox()
{
    if (m_searchTimer && m_searchTimer->isActive())
        m_searchTimer->stop();
}

QString CustomEditBox::text() const
{
    return m_lineEdit->text();
}

void CustomEditBox::setText(const QString& text)
{
    m_lineEdit->setText(text);
}

void CustomEditBox::clear()
{
    m_lineEdit->clear();
}

void CustomEditBox::selectAll()
{
    m_lineEdit->selectAll();
}

// Hides QWidget::setFocus, which isn't virtual: a call through a QWidget pointer goes to the frame
// instead of the edit.
void CustomEditBox::setFocus()
{
    m_lineEdit->setFocus(Qt::OtherFocusReason);
}

void CustomEditBox::setPlaceholderText(const QString& text)
{
    m_lineEdit->setPlaceholderText(text);
}

// Style rules on an object name or property are matched when a widget is polished, so a change of
// either needs this call before it shows.
void CustomEditBox::repolishEdit()
{
    m_lineEdit->style()->unpolish(m_lineEdit);
    m_lineEdit->style()->polish(m_lineEdit);
}

void CustomEditBox::setEditObjectName(const QString& name)
{
    m_lineEdit->setObjectName(name);
    repolishEdit();
}

void CustomEditBox::setRegExp(const QString& pattern)
{
    // The line edit doesn't own its validator; the box, as parent, frees it. While the text fails
    // the pattern, returnPressed stays silent, and signal_search with it.
    m_lineEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), this));
}

// The first call makes the timer, later ones change its interval. Starting a running timer begins
// the wait again: with 300 ms, keys at 0, 100 and 250 ms give one signal, at 550 ms.
void CustomEditBox::setSearchDelay(int ms)
{
    if (!m_searchTimer) {
        m_searchTimer = new QTimer(this);
        connect(m_searchTimer, &QTimer::timeout, this, [this] {
            // A QTimer repeats by default, so it is stopped here to report a pause once. The text
            // is read now, not when the key was pressed.
            m_searchTimer->stop();
            emit signal_textEdited(m_lineEdit->text());
        });
    }
    m_searchTimer->setInterval(ms);
}

void CustomEditBox::setEnterEnabled(bool enabled)
{
    m_enterEnabled = enabled;
}

void CustomEditBox::useFlatStyle()
{
    m_searchBtn->hide();
    m_clearBtn->hide();
    m_lineEdit->setObjectName(QStringLiteral("CustomEditBoxLineEditNoPaddingLeft"));
    repolishEdit();
    m_lineEdit->update();
}

void CustomEditBox::slotTextChanged(const QString& txt)
{
    m_clearBtn->setVisible(!txt.isEmpty());
    placeButtons();
}

void CustomEditBox::slotTextEdited(const QString& txt)
{
    m_clearBtn->setVisible(!txt.isEmpty());
    placeButtons();
    if (m_searchTimer)
        m_searchTimer->start();
    else
        emit signal_textEdited(m_lineEdit->text());
}

void CustomEditBox::slotClearBtnClicked()
{
    m_lineEdit->clear();
    // Clearing is reported at once, whatever delay is set.
    if (m_searchTimer)
        m_searchTimer->stop();
    // clear() raises textChanged but not textEdited, so the report has to be sent by hand.
    emit signal_textEdited(m_lineEdit->text());
}

void CustomEditBox::lineEditFocusIn()
{
    m_lineEdit->setProperty("state", QStringLiteral("active"));
    repolishEdit();
    emit focusIn();
}

void CustomEditBox::lineEditFocusOut()
{
    // Clicking the clear button must not drop the active look.
    if (QApplication::focusWidget() == m_clearBtn)
        return;
    m_lineEdit->setProperty("state", QStringLiteral("normal"));
    repolishEdit();
    emit focusOut();
}

void CustomEditBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting the key ends its journey here, so a parent dialog doesn't get it and
        // enterKeyPressed isn't sent. signal_search doesn't depend on this flag, as it comes from
        // the edit's returnPressed.
        if (!m_enterEnabled) {
            event->accept();
            return;
        }
        emit enterKeyPressed();
    }
    QFrame::keyPressEvent(event);
}

void CustomEditBox::placeButtons()
{
    const int w = width();
    const int h = height();
    m_searchBtn->move(10, (h - m_searchBtn->height()) / 2);
    m_goBtn->move(w - m_goBtn->width() - 10, (h - m_goBtn->height()) / 2);
    // isHidden tells whether the go button was hidden explicitly, so the choice also holds before
    // the box is on screen. In a box 200 wide, go sits at 170 and clear at 170 - 16 - 7 = 147;
    // without go, clear sits at 174.
    const int clearX = !m_goBtn->isHidden() ? m_goBtn->x() - m_clearBtn->width() - 7
                                            : w - m_clearBtn->width() - 10;
    m_clearBtn->move(clearX, (h - m_clearBtn->height()) / 2);
}

void CustomEditBox::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    placeButtons();
}

} // namespace VX
