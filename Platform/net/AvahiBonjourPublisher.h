#pragma once

#include <QByteArray>

#include "net/BonjourPublisher.h"

struct AvahiThreadedPoll;
struct AvahiClient;
struct AvahiEntryGroup;

namespace platform {

// Publishes through the Avahi daemon, on Avahi's own poll thread. Survives a
// daemon that is missing or restarts: the service is announced whenever the
// daemon runs.
class AvahiBonjourPublisher : public BonjourPublisher
{
public:
    AvahiBonjourPublisher();
    ~AvahiBonjourPublisher() override;

    void publish(const QString& type, const QString& domain, const QString& name, quint16 port) override;
    void unpublish() override;

private:
    static void clientCallback(AvahiClient* client, int state, void* userData);
    static void groupCallback(AvahiEntryGroup* group, int state, void* userData);
    void addService(AvahiClient* client);

    AvahiThreadedPoll* m_poll = nullptr;
    AvahiClient* m_client = nullptr;
    AvahiEntryGroup* m_group = nullptr;
    QByteArray m_type;
    QByteArray m_domain;
    QByteArray m_name;
    quint16 m_port = 0;
};

} // namespace platform
