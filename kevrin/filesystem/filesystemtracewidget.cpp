/*
 * Turns a folder path into a row of buttons, one for the root and one for each part, with arrows
 * between them. A click only emits pathChanged with that button's folder; the row changes when
 * setPath is called with a new path, which rebuilds it completely. The label at the right is
 * shared by the file count and the selected count, so the last call wins.
 */
#include "kevrin/filesystem/filesystemtracewidget.h"

#include "base/uitext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace VX {

namespace {

// Folder names are shown as they are: "&" would otherwise turn into a shortcut mark.
QString buttonText(const QString& name)
{
    // "R&D" becomes "R&&D", which the button draws as "R&D"; its text() keeps the doubled mark.
    QString text = name;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

FileSystemTraceWidget::FileSystemTraceWidget(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("FileSystemTraceWidget"));
    setFixedHeight(27);
    m_row = new QHBoxLayout;
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_countLabel = new QLabel(this);
    m_countLabel->setObjectName(QStringLiteral("FileSystemTrace_count"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_row);
    layout->addStretch(1);
    layout->addWidget(m_countLabel);
    layout->addSpacing(20);
}

QPushButton* FileSystemTraceWidget::addTraceButton(const QString& text)
{
    auto* button = new QPushButton(buttonText(text), this);
    button->setObjectName(QStringLiteral("FileSystemTrace_trace"));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    m_row->addWidget(button);
    return button;
}

void FileSystemTraceWidget::setPath(QString newpath)
{
    // m_built makes the first call build the row even when the path equals the initial empty one.
    if (m_built && newpath == m_path)
        return;
    m_built = true;
    m_path = newpath;

    // Removing a layout item does not delete its widget. The click that led here may come from one
    // of these buttons, so deletion waits for the event loop, and hiding keeps the old ones from
    // showing until then.
    while (QLayoutItem* item = m_row->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_segments.clear();

    m_row->addSpacing(20);
    QPushButton* root = addTraceButton(uiText("IDS_ALL_FILES"));
    root->setMaximumWidth(48);
    connect(root, &QPushButton::clicked, this, [this] { emit pathChanged(QStringLiteral("/")); });

    // At the root there is nowhere to go, so its button is disabled. A path that does not start
    // with "/" gets the root button alone, still enabled.
    if (newpath == QLatin1String("/")) {
        root->setEnabled(false);
    } else if (newpath.startsWith(QLatin1Char('/'))) {
        m_segments = newpath.mid(1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (int i = 0; i < m_segments.size(); ++i) {
            m_row->addSpacing(3);
            auto* arrow = new QLabel(this);
            arrow->setObjectName(QStringLiteral("FileSystemTrace_arrow"));
            arrow->setFixedSize(10, 10);
            arrow->setFocusPolicy(Qt::NoFocus);
            m_row->addWidget(arrow);
            m_row->addSpacing(3);
            // For "/docs/2024/" the parts are "docs" and "2024", with the targets "/docs/" and
            // "/docs/2024/".
            QPushButton* button = addTraceButton(m_segments.at(i));
            // The folder of this button: every part up to it, each closed by "/".
            const QString target = QLatin1Char('/') + QStringList(m_segments.mid(0, i + 1)).join(QLatin1Char('/'))
                + QLatin1Char('/');
            connect(button, &QPushButton::clicked, this, [this, target] { emit pathChanged(target); });
            // The last part is the folder already shown, so it is greyed and cannot be clicked.
            if (i == m_segments.size() - 1) {
                button->setEnabled(false);
                button->setStyleSheet(QStringLiteral("color:#999999;"));
            }
        }
    }
    m_row->addStretch();
}

void FileSystemTraceWidget::setFileCount(int count)
{
    m_countLabel->setText(uiText("IDS_FILE_COUNT_TIP").arg(count));
}

// Zero leaves the label as it is; setFileCount has to be called to show the total again.
void FileSystemTraceWidget::setSelectedCount(int count)
{
    if (count > 0)
        m_countLabel->setText(uiText("IDS_SELECT_FILE_COUNT_TIP").arg(count));
}

// Returns the buttons from left to right, root first; spacers and arrows fail the cast and are
// skipped.
QList<QPushButton*> FileSystemTraceWidget::traceButtons() const
{
    QList<QPushButton*> buttons;
    for (int i = 0; i < m_row->count(); ++i) {
        if (auto* button = qobject_cast<QPushButton*>(m_row->itemAt(i)->widget()))
            buttons << button;
    }
    return buttons;
}

} // namespace VX
