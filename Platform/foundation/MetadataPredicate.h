#pragma once

#include <memory>

#include <QList>
#include <QString>
#include <QStringView>

#include "foundation/MetadataItem.h"

namespace platform {

// A condition on metadata items: wildcard matches of an attribute ("*" any
// run of characters, "?" any one character), negation and conjunction.
// Patterns are values, never parsed as predicate text, so quotes and other
// punctuation in them are plain characters.
class MetadataPredicate
{
public:
    enum class Key { Path, FSName };

    MetadataPredicate() = default; // matches every item

    static MetadataPredicate like(
        Key key, const QString& pattern, Qt::CaseSensitivity sensitivity = Qt::CaseSensitive);
    static MetadataPredicate negation(const MetadataPredicate& predicate);
    static MetadataPredicate conjunction(const QList<MetadataPredicate>& predicates);

    bool evaluate(const MetadataItem& item) const;

    // Whether the whole text matches the wildcard pattern.
    static bool wildcardMatch(
        QStringView text, QStringView pattern, Qt::CaseSensitivity sensitivity = Qt::CaseSensitive);

private:
    struct Node;
    explicit MetadataPredicate(std::shared_ptr<const Node> node);

    std::shared_ptr<const Node> m_node;
};

} // namespace platform
