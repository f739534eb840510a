#pragma once

#include "base/widgets/masklayerdlg.h"

class QLabel;

namespace VX {

class CommonTitleBar;

// Tells the user that the service could not convert one of their files, why when the service
// says so, and the usual causes. Deletes itself when closed.
class FileSystemTransStateMsgBox : public MaskLayerDlg {
    Q_OBJECT
public:
    FileSystemTransStateMsgBox(QString fileName, int resultCode, QString resultMsg, QWidget* parent);

    CommonTitleBar* titleBar() const { return m_titleBar; }
    QLabel* headlineLabel() const { return m_headline; }
    QLabel* reasonLabel() const { return m_reason; }
    QList<QLabel*> causeLabels() const { return m_causes; }

private:
    CommonTitleBar* m_titleBar = nullptr;
    QLabel* m_headline = nullptr;
    QLabel* m_reason = nullptr;
    QList<QLabel*> m_causes;
};

} // namespace VX
