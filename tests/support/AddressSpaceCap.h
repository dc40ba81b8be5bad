#pragma once

#include <sys/resource.h>

#include <QtGlobal>

namespace testsupport {

// A memory cap as `ulimit -v` sets it, `room` bytes above what the process
// maps now, for as long as the object lives.
class AddressSpaceCap
{
public:
    explicit AddressSpaceCap(qint64 room);
    ~AddressSpaceCap();
    AddressSpaceCap(const AddressSpaceCap&) = delete;
    AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

    bool isSet() const { return m_set; }

private:
    struct rlimit m_before = {};
    bool m_set = false;
};

} // namespace testsupport
