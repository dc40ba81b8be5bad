#include "WholeWrite.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <QFileDevice>

namespace platform {

bool writeWhole(QFileDevice& file, QByteArrayView data, QString* reason)
{
    const auto failed = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    // Straight to the descriptor, so that the reason is the system's own and
    // a short write is taken up again rather than taken for the whole.
    if (!file.flush())
        return failed(file.errorString());
    const int fd = file.handle();
    if (fd < 0)
        return failed(file.errorString());
    const char* next = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return failed(QString::fromLocal8Bit(std::strerror(written < 0 ? errno : ENOSPC)));
        next += written;
        left -= written;
    }
    return true;
}

} // namespace platform
