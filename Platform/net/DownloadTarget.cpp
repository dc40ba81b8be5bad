#include "DownloadTarget.h"

#include "HttpClient.h"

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

DownloadTarget::~DownloadTarget()
{
    stopWriter(); // before the file removes its uncommitted bytes
}

bool DownloadTarget::open(Error* error)
{
    stopWriter();
    m_written = 0;
    m_finalPath.clear();
    m_failed = false;
    if (!m_file.open())
        return fail(error, errorDomain(), 1, m_file.errorString());
    m_stopping = false;
    m_writer = std::thread([this] { writeQueued(); });
    return true;
}

bool DownloadTarget::openAsSink(HttpRequest& request, Error* error)
{
    if (!open(error))
        return false;
    request.sink = [this](const QByteArray& data) { return write(data); };
    request.sinkIsFull = [this] { return isBacklogged(); };
    request.sinkOnAnyThread = true;
    return true;
}

bool DownloadTarget::write(const QByteArray& data)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_failed || !m_writer.joinable())
            return false;
        if (data.isEmpty())
            return true;
        m_queue.push_back(data);
        m_queued += data.size();
    }
    m_work.notify_one();
    m_written += data.size();
    return true;
}

bool DownloadTarget::isBacklogged() const
{
    std::lock_guard lock(m_mutex);
    return m_queued > kMaxQueued;
}

void DownloadTarget::writeQueued()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        const QByteArray piece = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        const bool written = (!m_writeHook || m_writeHook(piece.size()))
            && m_file.write(piece.constData(), size_t(piece.size()));
        lock.lock();
        m_queued -= piece.size();
        if (!written) {
            m_failed = true;
            m_queue.clear();
            m_queued = 0;
        }
        if (m_queued == 0)
            m_drained.notify_all();
    }
}

void DownloadTarget::stopWriter()
{
    if (!m_writer.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
        m_queued = 0;
    }
    m_work.notify_one();
    m_writer.join();
}

bool DownloadTarget::commit(Error* error)
{
    {
        std::unique_lock lock(m_mutex);
        m_drained.wait(lock, [this] { return m_queued == 0; });
    }
    stopWriter();
    if (m_failed) {
        const QString reason = m_file.errorString();
        return fail(error, errorDomain(), 2,
            reason.isEmpty() ? QStringLiteral("the received data could not be stored") : reason);
    }
    const bool done = m_mode == Mode::Replace ? m_file.commit()
                                              : m_file.commitWithoutReplacing(m_nextFreePath, &m_finalPath);
    if (!done)
        return fail(error, errorDomain(), 2, m_file.errorString());
    if (m_mode == Mode::Replace)
        m_finalPath = m_path;
    return true;
}

} // namespace platform
