/*
 * Lists the QObjects a call leaves behind by putting two functions into Qt's hook table while it
 * runs. One appends each new object to a shared list, the other takes destroyed ones out. Because
 * list and table are global, calls must not be nested: an inner one would empty the outer one's
 * list.
 */
#include "objecttracker.h"

#include <QCoreApplication>
#include <QThread>

// Qt's object-creation hook, as debugging tools use it.
extern quintptr Q_CORE_EXPORT qtHookData[];

namespace VX::Test {

namespace {

constexpr int kAddQObjectHook = 3;
constexpr int kRemoveQObjectHook = 4;

// Touched only from the GUI thread: the hooks filter on it.
QList<QObject*> g_made;

bool onGuiThread()
{
    return qApp && QThread::currentThread() == qApp->thread();
}

// Runs from within QObject's constructor, before any derived part exists, so only the address is
// kept.
void noteMade(QObject* object)
{
    if (onGuiThread())
        g_made << object;
}

void noteGone(QObject* object)
{
    if (onGuiThread())
        g_made.removeAll(object);
}

} // namespace

QList<QObject*> objectsMadeBy(const std::function<void()>& call)
{
    g_made.clear();
    const quintptr previousAdd = qtHookData[kAddQObjectHook];
    const quintptr previousRemove = qtHookData[kRemoveQObjectHook];
    qtHookData[kAddQObjectHook] = reinterpret_cast<quintptr>(&noteMade);
    qtHookData[kRemoveQObjectHook] = reinterpret_cast<quintptr>(&noteGone);
    // Hooks installed earlier are not called meanwhile.
    call();
    qtHookData[kAddQObjectHook] = previousAdd;
    qtHookData[kRemoveQObjectHook] = previousRemove;
    const QList<QObject*> made = g_made;
    g_made.clear();
    return made;
}

// Wraps the pointers as soon as the call returns, so later deletions show up as null.
QList<QPointer<QObject>> guardedObjectsMadeBy(const std::function<void()>& call)
{
    QList<QPointer<QObject>> guarded;
    for (QObject* object : objectsMadeBy(call))
        guarded << QPointer<QObject>(object);
    return guarded;
}

bool allGone(const QList<QPointer<QObject>>& objects)
{
    for (const QPointer<QObject>& object : objects) {
        if (object)
            return false;
    }
    return true;
}

} // namespace VX::Test
