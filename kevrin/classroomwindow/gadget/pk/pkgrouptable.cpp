/*
 * Keeps the team of each uid in one process-wide map and tells a replaceable pair of callbacks
 * when a team is set or the map is cleared.
 */
#include "kevrin/classroomwindow/gadget/pk/pkgrouptable.h"

namespace VX {

namespace {

PKGroupTable::SetHook& setHook()
{
    static PKGroupTable::SetHook hook;
    return hook;
}

PKGroupTable::ClearHook& clearHook()
{
    static PKGroupTable::ClearHook hook;
    return hook;
}

} // namespace

PKGroupTable* PKGroupTable::instance()
{
    static PKGroupTable table;
    return &table;
}

void PKGroupTable::setTileHooks(SetHook onSet, ClearHook onClear)
{
    setHook() = std::move(onSet);
    clearHook() = std::move(onClear);
}

void PKGroupTable::setGroup(quint32 uid, int group)
{
    // The map is written before the hook runs, so a hook that calls groupOf gets the new team.
    m_groups.insert(uid, group);
    if (setHook())
        setHook()(uid, group);
}

int PKGroupTable::groupOf(quint32 uid) const
{
    return m_groups.value(uid, -1);
}

void PKGroupTable::clear()
{
    m_groups.clear();
    if (clearHook())
        clearHook()();
}

} // namespace VX
