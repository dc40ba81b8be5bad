/*
 * Runs one piece of work and turns any exception it throws into a logged text, so the caller gets
 * the failure back as a value instead of letting it unwind further.
 */
#include "MainHandBack.h"

#include "foundation/Log.h"

namespace platform {

std::optional<QString> runCaught(const std::function<void()>& work, const QString& queueLabel)
{
    QString failure;
    try {
        work();
        return std::nullopt;
    } catch (const std::exception& error) {
        failure = QString::fromLocal8Bit(error.what());
    } catch (...) {
        failure = QStringLiteral("an unknown exception");
    }
    qCWarning(lcFoundation).noquote() << "work on" << queueLabel << "failed:" << failure;
    return failure;
}

} // namespace platform
