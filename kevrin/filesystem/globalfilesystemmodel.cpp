/*
 * Provides the one shared folder model as a function-local static, which is given no parent to
 * delete it.
 */
#include "kevrin/filesystem/globalfilesystemmodel.h"

namespace VX {

GlobalFileSystemModel* GlobalFileSystemModel::instance()
{
    static GlobalFileSystemModel model;
    return &model;
}

GlobalFileSystemModel::GlobalFileSystemModel() : FileSystemTableModel(nullptr) {}

GlobalFileSystemModel::~GlobalFileSystemModel() = default;

} // namespace VX
