/*
 * Announces one service through the Avahi daemon. publish stores the type, domain, name and port,
 * then starts a threaded poll loop with a client whose state callback runs on that loop's thread
 * and calls addService once the daemon is running. addService fills an entry group and commits it.
 * A name collision makes groupCallback choose another name and add the service again, and
 * unpublish stops the loop before freeing what its callbacks use.
 */
#include "net/AvahiBonjourPublisher.h"

#include <QLoggingCategory>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

Q_LOGGING_CATEGORY(lcBonjour, "folivant.bonjour", QtInfoMsg)

namespace platform {

namespace {

// Avahi spells types and domains without the final dot.
QByteArray withoutFinalDot(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    // Example: "_http._tcp." becomes "_http._tcp"; text without the final dot, or empty text,
    // comes back unchanged.
    if (bytes.endsWith('.'))
        bytes.chop(1);
    return bytes;
}

} // namespace

AvahiBonjourPublisher::AvahiBonjourPublisher() = default;

AvahiBonjourPublisher::~AvahiBonjourPublisher()
{
    // Stops the poll thread before the members its callbacks read go away.
    unpublish();
}

void AvahiBonjourPublisher::publish(
    const QString& type, const QString& domain, const QString& name, quint16 port)
{
    // Replaces any earlier announcement, so publish may be called again with new values.
    unpublish();
    m_type = withoutFinalDot(type);
    m_domain = withoutFinalDot(domain);
    m_name = name.toUtf8();
    m_port = port;

    m_poll = avahi_threaded_poll_new();
    if (!m_poll) {
        qCWarning(lcBonjour) << "cannot make the Avahi poll loop";
        return;
    }
    int error = 0;
    // With AVAHI_CLIENT_NO_FAIL the client exists even while no daemon runs: it waits in the
    // connecting state and reaches running when a daemon appears.
    m_client = avahi_client_new(
        avahi_threaded_poll_get(m_poll), AVAHI_CLIENT_NO_FAIL,
        [](AvahiClient* client, AvahiClientState state, void* userData) {
            clientCallback(client, int(state), userData);
        },
        this, &error);
    if (!m_client) {
        qCWarning(lcBonjour) << "cannot reach Avahi:" << avahi_strerror(error);
        avahi_threaded_poll_free(m_poll);
        m_poll = nullptr;
        return;
    }
    // Started only after the client exists; from here on every callback runs on the poll thread.
    avahi_threaded_poll_start(m_poll);
}

void AvahiBonjourPublisher::unpublish()
{
    if (!m_poll)
        return;
    // Stopping first ends the poll thread, so no callback touches the client or group while they
    // are freed.
    avahi_threaded_poll_stop(m_poll);
    // Freeing the client frees its entry groups, which withdraws the service.
    if (m_client)
        avahi_client_free(m_client);
    avahi_threaded_poll_free(m_poll);
    m_client = nullptr;
    m_group = nullptr;
    m_poll = nullptr;
}

void AvahiBonjourPublisher::clientCallback(AvahiClient* client, int state, void* userData)
{
    auto* self = static_cast<AvahiBonjourPublisher*>(userData);
    switch (AvahiClientState(state)) {
    case AVAHI_CLIENT_S_RUNNING:
        self->addService(client);
        break;
    // The records are withdrawn here. When the client reaches running again, addService finds the
    // group empty and adds the service anew.
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        if (self->m_group)
            avahi_entry_group_reset(self->m_group);
        break;
    case AVAHI_CLIENT_FAILURE:
        qCWarning(lcBonjour) << "Avahi client failure:" << avahi_strerror(avahi_client_errno(client));
        break;
    case AVAHI_CLIENT_CONNECTING:
        qCDebug(lcBonjour) << "waiting for the Avahi daemon";
        break;
    }
}

void AvahiBonjourPublisher::groupCallback(AvahiEntryGroup* group, int state, void* userData)
{
    auto* self = static_cast<AvahiBonjourPublisher*>(userData);
    if (AvahiEntryGroupState(state) == AVAHI_ENTRY_GROUP_COLLISION) {
        // Avahi's replacement for a taken name, such as "Printer" becoming "Printer #2". It is
        // kept in m_name, so later re-adds use it.
        char* alternative = avahi_alternative_service_name(self->m_name.constData());
        self->m_name = alternative;
        avahi_free(alternative);
        avahi_entry_group_reset(group);
        self->addService(avahi_entry_group_get_client(group));
    } else if (AvahiEntryGroupState(state) == AVAHI_ENTRY_GROUP_ESTABLISHED) {
        qCInfo(lcBonjour) << "published" << self->m_name << self->m_type << "on port" << self->m_port;
    } else if (AvahiEntryGroupState(state) == AVAHI_ENTRY_GROUP_FAILURE) {
        qCWarning(lcBonjour) << "publishing failed:"
                             << avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group)));
    }
}

void AvahiBonjourPublisher::addService(AvahiClient* client)
{
    // Filled once: the first name used stays for every later re-add.
    if (m_name.isEmpty()) {
        const char* host = avahi_client_get_host_name(client);
        m_name = host ? QByteArray(host) : QByteArray("Folivant");
    }
    if (!m_group) {
        m_group = avahi_entry_group_new(
            client,
            [](AvahiEntryGroup* group, AvahiEntryGroupState state, void* userData) {
                groupCallback(group, int(state), userData);
            },
            this);
        if (!m_group) {
            qCWarning(lcBonjour) << "cannot make an Avahi entry group:"
                                 << avahi_strerror(avahi_client_errno(client));
            return;
        }
    }
    // A group that still holds the service, as after a repeated running state, is left alone; only
    // an empty group, new or reset, is filled.
    if (!avahi_entry_group_is_empty(m_group))
        return;
    // AVAHI_IF_UNSPEC and AVAHI_PROTO_UNSPEC announce on every interface over IPv4 and IPv6; a
    // null domain means the default one.
    const int result = avahi_entry_group_add_service(m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
        AvahiPublishFlags(0), m_name.constData(), m_type.constData(),
        m_domain.isEmpty() ? nullptr : m_domain.constData(), nullptr, m_port, nullptr);
    if (result < 0 || avahi_entry_group_commit(m_group) < 0)
        qCWarning(lcBonjour) << "cannot publish the service:" << avahi_strerror(result);
}

} // namespace platform
