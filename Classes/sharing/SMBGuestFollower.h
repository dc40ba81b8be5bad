#pragma once

#include <memory>

#include <QStringList>

// While folders are shared over SMB, guests rename and delete documents in
// them without a word to the program. This follows what the kernel reports
// of the shared trees (inotify) and does with the documents' companions what
// the folder browser does: a renamed or moved document takes them along, and
// a deleted one loses those made anew from it (thumbnail, plain-text copy)
// while its formatting is set aside, never left for a stranger of the same
// name to meet. The program's own hidden files are never followed. Runs on a
// thread of its own from construction to destruction.
class SMBGuestFollower
{
public:
    explicit SMBGuestFollower(const QStringList& roots);
    ~SMBGuestFollower();
    SMBGuestFollower(const SMBGuestFollower&) = delete;
    SMBGuestFollower& operator=(const SMBGuestFollower&) = delete;

    // Whether the trees are watched (false when the system refused).
    bool isFollowing() const;

private:
    struct Watch;
    std::unique_ptr<Watch> m_watch;
};
