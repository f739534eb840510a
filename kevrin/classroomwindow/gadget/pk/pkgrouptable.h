#pragma once

#include <QMap>
#include <QtGlobal>

#include <functional>

namespace VX {

// Every member's contest team (0 red, 1 blue) for the process, read by the video tiles for
// their team marks. GUI thread only.
class PKGroupTable {
public:
    using SetHook = std::function<void(quint32 uid, int group)>;
    using ClearHook = std::function<void()>;

    static PKGroupTable* instance();

    // Where the tiles learn of changes; the class window's parts set these.
    static void setTileHooks(SetHook onSet, ClearHook onClear);

    void setGroup(quint32 uid, int group);
    // -1 when the uid has no team.
    int groupOf(quint32 uid) const;
    void clear();
    int size() const { return m_groups.size(); }

private:
    PKGroupTable() = default;

    QMap<quint32, int> m_groups;
};

} // namespace VX
