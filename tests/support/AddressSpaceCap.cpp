/*
 * Lowers the process's soft address-space limit to its current size, read in pages from
 * /proc/self/statm, plus a given room, and restores the earlier limit on destruction.
 */
#include "AddressSpaceCap.h"

#include <fstream>

#include <unistd.h>

namespace testsupport {

AddressSpaceCap::AddressSpaceCap(qint64 room)
{
    ::getrlimit(RLIMIT_AS, &m_before);
    std::ifstream statm("/proc/self/statm");
    qint64 pages = 0;
    if (!(statm >> pages))
        return;
    struct rlimit capped = m_before;
    capped.rlim_cur = rlim_t(pages * ::sysconf(_SC_PAGESIZE) + room);
    m_set = ::setrlimit(RLIMIT_AS, &capped) == 0;
}

AddressSpaceCap::~AddressSpaceCap()
{
    ::setrlimit(RLIMIT_AS, &m_before);
}

} // namespace testsupport
