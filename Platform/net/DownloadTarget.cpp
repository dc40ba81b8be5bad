/*
 * Implements DownloadTarget: open() resets its state and starts the ReplacingFile's temporary
 * file, write() appends each piece and keeps a failure flag, and commit() either reports that
 * failure or moves the file into place. openAsSink() hands write() to a request as its body sink,
 * so the pieces are written on the connection thread. Call open() before any write and commit()
 * after the transfer ends.
 */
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

DownloadTarget::~DownloadTarget() = default;

bool DownloadTarget::open(Error* error)
{
    // Resets everything so a target can be opened again; a failure left set would make every later
    // write refuse.
    m_written = 0;
    m_finalPath.clear();
    m_failed = false;
    if (!m_file.open())
        return fail(error, OpenFailed, m_file.errorString());
    return true;
}

bool DownloadTarget::openAsSink(HttpRequest& request, Error* error)
{
    if (!open(error))
        return false;
    // Captures this, so the target must outlive the request's transfer.
    request.sink = [this](const QByteArray& data) { return write(data); };
    request.sinkOnAnyThread = true;
    return true;
}

bool DownloadTarget::write(const QByteArray& data)
{
    // A failure holds until the next open(), so no piece is written after a missing one.
    if (m_failed)
        return false;
    if ((m_writeHook && !m_writeHook(data.size())) || !m_file.write(data.constData(), size_t(data.size()))) {
        m_failed = true;
        return false;
    }
    m_written += data.size();
    return true;
}

bool DownloadTarget::commitAny(DownloadTarget* target, QString* finalPath, Error* error)
{
    if (!target)
        return true;
    if (!target->commit(error))
        return false;
    *finalPath = target->finalPath();
    return true;
}

bool DownloadTarget::commit(Error* error)
{
    if (m_failed) {
        // When the write hook refused, the file may report no error of its own, hence the fallback
        // text.
        const QString reason = m_file.errorString();
        return fail(error, WriteFailed,
            reason.isEmpty() ? QStringLiteral("the received data could not be stored") : reason);
    }
    const bool done = m_mode == Mode::Replace ? m_file.commit()
                                              : m_file.commitWithoutReplacing(m_nextFreePath, &m_finalPath);
    if (!done)
        return fail(error, WriteFailed, m_file.errorString());
    // KeepExisting has already set m_finalPath, possibly to another free name; Replace always
    // lands at m_path.
    if (m_mode == Mode::Replace)
        m_finalPath = m_path;
    return true;
}

} // namespace platform
