#pragma once

#include "kevrin/filesystem/filesystemtablemodel.h"

namespace VX {

// The one model that every netdisk view and picker shows, so all of them show one folder.
// Made on first use, kept until the program ends.
class GlobalFileSystemModel : public FileSystemTableModel {
    Q_OBJECT

public:
    static GlobalFileSystemModel* instance();
    ~GlobalFileSystemModel() override;

private:
    GlobalFileSystemModel();
};

} // namespace VX
