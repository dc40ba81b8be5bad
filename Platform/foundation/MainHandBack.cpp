#include "MainHandBack.h"

#include "foundation/Log.h"

namespace platform::detail {

bool runCaught(const std::function<void()>& work, const QString& queueLabel)
{
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        qCWarning(lcFoundation) << "work on" << queueLabel
                                << "failed, nothing is handed back:" << error.what();
    } catch (...) {
        qCWarning(lcFoundation) << "work on" << queueLabel << "failed, nothing is handed back";
    }
    return false;
}

} // namespace platform::detail
