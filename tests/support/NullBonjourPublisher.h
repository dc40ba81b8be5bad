#pragma once

#include "net/BonjourPublisher.h"

namespace platform {

// Publishes nothing; remembers what it was asked to announce (tests).
class NullBonjourPublisher : public BonjourPublisher
{
public:
    struct Record
    {
        bool published = false;
        QString type;
        QString domain;
        QString name;
        quint16 port = 0;
        int publishCount = 0;
    };

    // Shares `record` with the test that made the publisher, if given.
    explicit NullBonjourPublisher(std::shared_ptr<Record> record = nullptr);

    void publish(const QString& type, const QString& domain, const QString& name, quint16 port) override;
    void unpublish() override;

    const Record& record() const { return *m_record; }

private:
    std::shared_ptr<Record> m_record;
};

} // namespace platform
