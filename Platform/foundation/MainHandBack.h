#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include <QObject>
#include <QPointer>

#include "foundation/DispatchQueue.h"

namespace platform {

// Posts the work to the main thread; it runs there only if the context object
// still lives then. Make the QPointer on the main thread, where the context
// lives and dies.
template <typename T> void dispatchAsyncMain(QPointer<T> context, std::function<void()> work)
{
    dispatchAsyncMain([context = std::move(context), work = std::move(work)] {
        if (context)
            work();
    });
}

namespace detail {
// Runs the work; true when it returned. An exception is logged and swallowed,
// so it neither ends the program on the queue's thread nor reaches the
// callback.
bool runCaught(const std::function<void()>& work, const QString& queueLabel);
} // namespace detail

// Runs `work` on the queue, then `callback` with its result (or with nothing
// for work returning void) on the main thread, only if `context` still lives
// then. Call it on the main thread. The work runs whether or not the context
// lives; hand-backs arrive on the main thread in the order the queue ran their
// work. Work that throws hands nothing back; a null context is never called
// back.
template <typename Work, typename Callback>
void runThenOnMain(DispatchQueue& queue, QObject* context, Work work, Callback callback)
{
    QPointer<QObject> guard(context);
    queue.async([guard, label = queue.label(), work = std::move(work),
                    callback = std::move(callback)]() mutable {
        using Result = std::invoke_result_t<Work&>;
        if constexpr (std::is_void_v<Result>) {
            if (detail::runCaught([&] { work(); }, label))
                dispatchAsyncMain(guard, std::move(callback));
        } else {
            std::optional<Result> result;
            if (!detail::runCaught([&] { result.emplace(work()); }, label))
                return;
            dispatchAsyncMain(guard, [callback = std::move(callback), result = std::move(*result)]() mutable {
                callback(std::move(result));
            });
        }
    });
}

} // namespace platform
