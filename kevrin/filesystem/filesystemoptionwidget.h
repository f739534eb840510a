#pragma once

#include <QFrame>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace VX {

class CustomEditBox;

// The cloud-drive page's tool bar: upload, new folder, delete, the name search, refresh and
// the upload list.
class FileSystemOptionWidget : public QFrame {
    Q_OBJECT
public:
    explicit FileSystemOptionWidget(QWidget* parent = nullptr);

    void setNewDirEnabled(bool enabled);
    void setDeleteEnabled(bool enabled);
    void disableAdding();
    void enableAdding();
    // Empties the search box without reporting an edit.
    void clearSearch();
    // The compact bar of the classroom's courseware panel.
    void useInClassLayout();

    QPushButton* uploadButton() const { return m_uploadBtn; }
    QPushButton* newDirButton() const { return m_newDirBtn; }
    QPushButton* deleteButton() const { return m_deleteBtn; }
    CustomEditBox* searchBox() const { return m_searchBox; }
    QPushButton* refreshButton() const { return m_refreshBtn; }
    QPushButton* uploadListButton() const { return m_uploadListBtn; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void clearLayouts();

    QPushButton* m_uploadBtn = nullptr;
    QPushButton* m_newDirBtn = nullptr;
    QPushButton* m_deleteBtn = nullptr;
    CustomEditBox* m_searchBox = nullptr;
    QPushButton* m_refreshBtn = nullptr;
    QHBoxLayout* m_firstRow = nullptr;
    QPushButton* m_uploadListBtn = nullptr;
    QHBoxLayout* m_secondRow = nullptr;
    QVBoxLayout* m_column = nullptr;
};

} // namespace VX
