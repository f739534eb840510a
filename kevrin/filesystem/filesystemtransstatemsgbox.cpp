/*
 * Builds a fixed-size dialog for a failed file conversion, entirely in its constructor. The text
 * labels are created and filled first, then stacked from top to bottom in one layout on the
 * content frame, with the causes in a nested, indented column.
 */
#include "kevrin/filesystem/filesystemtransstatemsgbox.h"

#include "base/uitext.h"
#include "base/widgets/commontitlebar.h"
#include "kevrin/filesystem/filesystemtableview.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace VX {

namespace {

QLabel* plainLabel(QWidget* parent, const QString& objectName, const QString& text)
{
    auto* label = new QLabel(parent);
    // The object names are shared by labels of one text size, so a name does not identify a single
    // label.
    label->setObjectName(objectName);
    // Names and the service's words are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace

FileSystemTransStateMsgBox::FileSystemTransStateMsgBox(QString fileName, int resultCode, QString resultMsg,
                                                       QWidget* parent)
    : MaskLayerDlg(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(420, 420);
    setObjectName(QStringLiteral("FileSystemTransStateMsgBox"));
    addTitleButtons(CloseButton);
    m_titleBar = new CommonTitleBar(this);
    m_titleBar->setTitle(uiText("IDS_TIP"));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("FileSystemTransStateMsgBox_icon"));
    icon->setFixedSize(40, 40);

    // Created empty because its own font is needed to measure the name before the text can be set.
    m_headline = plainLabel(this, QStringLiteral("FileSystemTransStateMsgBox_16px"), QString());
    // Cutting in the middle at 240 pixels keeps both the start of a long name and its extension
    // readable.
    const QString shortName = QFontMetrics(m_headline->font()).elidedText(fileName, Qt::ElideMiddle, 240);
    m_headline->setText(uiText("IDS_FILE_TRANS_FAILED").arg(QLatin1Char('"') + shortName + QStringLiteral("\" ")));

    // The service's own message wins; only when it is empty is a text derived from the result code
    // and the full, uncut name.
    m_reason = plainLabel(this, QStringLiteral("FileSystemTransStateMsgBox_14px"),
                          resultMsg.isEmpty() ? conversionFailureHeadline(resultCode, fileName) : resultMsg);

    // Gives seven labels, so index i in m_causes holds text line i + 2.
    for (int line = 2; line <= 8; ++line) {
        m_causes << plainLabel(this, QStringLiteral("FileSystemTransStateMsgBox_12px"),
                               uiText(QStringLiteral("IDS_FS_TOOL_TIP_LINE%1").arg(line)));
    }

    auto* layout = new QVBoxLayout(contentFrame());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    layout->addSpacing(27);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    layout->addWidget(m_headline, 0, Qt::AlignHCenter);
    layout->addSpacing(15);
    layout->addWidget(m_reason, 0, Qt::AlignHCenter);
    layout->addSpacing(40);

    auto* causes = new QVBoxLayout;
    causes->setContentsMargins(0, 0, 0, 0);
    causes->setSpacing(0);
    // Index 5 is LINE7, since 5 + 2 = 7.
    for (int i = 0; i < m_causes.size(); ++i) {
        // LINE7 goes on under LINE6 without a gap.
        if (i > 0 && i != 5)
            causes->addSpacing(10);
        causes->addWidget(m_causes.at(i));
    }
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addSpacing(30);
    row->addLayout(causes);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
}

} // namespace VX
