/*
 * Records publish calls in a Record that a test may share; nothing reaches the network.
 */
#include "support/NullBonjourPublisher.h"

namespace platform {

// Given null, it makes a record of its own, so record() always has one to return.
NullBonjourPublisher::NullBonjourPublisher(std::shared_ptr<Record> record)
    : m_record(record ? std::move(record) : std::make_shared<Record>())
{
}

void NullBonjourPublisher::publish(
    const QString& type, const QString& domain, const QString& name, quint16 port)
{
    m_record->published = true;
    m_record->type = type;
    m_record->domain = domain;
    m_record->name = name;
    m_record->port = port;
    ++m_record->publishCount;
}

void NullBonjourPublisher::unpublish()
{
    m_record->published = false;
}

} // namespace platform
