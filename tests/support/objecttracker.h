#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

namespace VX::Test {

// The objects made on the GUI thread while call runs and still alive when it returns,
// in the order they were made. Uses Qt's object-creation hook, as debugging tools do;
// the hook is restored before this returns.
QList<QObject*> objectsMadeBy(const std::function<void()>& call);

// The same objects, watched from here on.
QList<QPointer<QObject>> guardedObjectsMadeBy(const std::function<void()>& call);

// True when every watched object has been destroyed.
bool allGone(const QList<QPointer<QObject>>& objects);

} // namespace VX::Test
