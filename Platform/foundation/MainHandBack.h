#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include <QObject>
#include <QPointer>
#include <QString>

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

// What work handed back: its result, or why it failed (the work threw).
template <typename T> class Outcome
{
public:
    explicit Outcome(T value)
        : m_value(std::move(value))
    {
    }
    static Outcome failed(QString failure) { return Outcome(std::nullopt, std::move(failure)); }

    bool ok() const { return m_value.has_value(); }
    T& value() { return *m_value; } // only when ok()
    const T& value() const { return *m_value; }
    const QString& failure() const { return m_failure; }

private:
    Outcome(std::nullopt_t, QString failure)
        : m_failure(std::move(failure))
    {
    }
    std::optional<T> m_value;
    QString m_failure;
};

template <> class Outcome<void>
{
public:
    Outcome() = default;
    static Outcome failed(QString failure)
    {
        Outcome outcome;
        outcome.m_failure = std::move(failure);
        outcome.m_failed = true;
        return outcome;
    }

    bool ok() const { return !m_failed; }
    const QString& failure() const { return m_failure; }

private:
    bool m_failed = false;
    QString m_failure;
};

// Runs the work; nothing when it returned, else what it threw, which is
// logged with the queue's label. For work on a queue, whose thread an
// exception would end the program on.
std::optional<QString> runCaught(const std::function<void()>& work, const QString& queueLabel);

// Runs `work` on the queue, then `callback` on the main thread, only if
// `context` still lives then. Call it on the main thread. The work runs
// whether or not the context lives; hand-backs arrive on the main thread in
// the order the queue ran their work; a null context is never called back.
// A callback taking an Outcome<Result> hears of every run, a failure (the
// work threw) too: work after which something waits for the answer hands it
// back so. A callback taking the result itself (or nothing, for work
// returning void) hears only of work that returned.
template <typename Work, typename Callback>
void runThenOnMain(DispatchQueue& queue, QObject* context, Work work, Callback callback)
{
    QPointer<QObject> guard(context);
    queue.async(
        [guard, label = queue.label(), work = std::move(work), callback = std::move(callback)]() mutable {
            using Result = std::invoke_result_t<Work&>;
            constexpr bool hearsFailures = std::is_invocable_v<Callback&, Outcome<Result>&&>;
            if constexpr (std::is_void_v<Result>) {
                const std::optional<QString> failure = runCaught([&] { work(); }, label);
                if constexpr (hearsFailures) {
                    dispatchAsyncMain(guard, [callback = std::move(callback), failure]() mutable {
                        callback(failure ? Outcome<void>::failed(*failure) : Outcome<void>());
                    });
                } else if (!failure) {
                    dispatchAsyncMain(guard, std::move(callback));
                }
            } else {
                std::optional<Result> result;
                const std::optional<QString> failure = runCaught([&] { result.emplace(work()); }, label);
                if constexpr (hearsFailures) {
                    Outcome<Result> outcome
                        = failure ? Outcome<Result>::failed(*failure) : Outcome<Result>(std::move(*result));
                    dispatchAsyncMain(
                        guard, [callback = std::move(callback), outcome = std::move(outcome)]() mutable {
                            callback(std::move(outcome));
                        });
                } else if (!failure) {
                    dispatchAsyncMain(
                        guard, [callback = std::move(callback), result = std::move(*result)]() mutable {
                            callback(std::move(result));
                        });
                }
            }
        });
}

} // namespace platform
