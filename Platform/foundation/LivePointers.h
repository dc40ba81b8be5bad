#pragma once

#include <QList>
#include <QPointer>

namespace platform {

// The objects of `pointers` that are still alive, in their order.
template <typename T> QList<T*> livePointers(const QList<QPointer<T>>& pointers)
{
    QList<T*> alive;
    for (const QPointer<T>& pointer : pointers) {
        if (pointer)
            alive.append(pointer.data());
    }
    return alive;
}

} // namespace platform
