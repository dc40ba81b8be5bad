#include "DownloadTarget.h"

namespace platform {

QString DownloadTarget::errorDomain()
{
    return QStringLiteral("DownloadTarget");
}

DownloadTarget::DownloadTarget(
    const QString& path, Mode mode, std::function<QString(const QString&)> nextFreePath)
    : m_path(path)
    , m_mode(mode)
    , m_nextFreePath(std::move(nextFreePath))
    , m_file(path)
{
}

bool DownloadTarget::open(Error* error)
{
    m_written = 0;
    m_finalPath.clear();
    if (!m_file.open())
        return fail(error, errorDomain(), 1, m_file.errorString());
    return true;
}

bool DownloadTarget::openAsSink(std::function<bool(const char* data, qint64 size)>& sink, Error* error)
{
    if (!open(error))
        return false;
    sink = [this](const char* data, qint64 size) { return write(data, size); };
    return true;
}

bool DownloadTarget::write(const char* data, qint64 size)
{
    if (!m_file.write(data, size_t(size)))
        return false;
    m_written += size;
    return true;
}

bool DownloadTarget::commit(Error* error)
{
    const bool done = m_mode == Mode::Replace ? m_file.commit()
                                              : m_file.commitWithoutReplacing(m_nextFreePath, &m_finalPath);
    if (!done)
        return fail(error, errorDomain(), 2, m_file.errorString());
    if (m_mode == Mode::Replace)
        m_finalPath = m_path;
    return true;
}

} // namespace platform
