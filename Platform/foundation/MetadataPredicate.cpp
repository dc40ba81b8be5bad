/*
 * Evaluates predicates held as immutable node trees shared among copies: like, negation and
 * conjunction each build a fresh node, evaluate walks the tree recursively against an item, and
 * wildcard matching is a greedy scan.
 */
#include "MetadataPredicate.h"

namespace platform {

struct MetadataPredicate::Node
{
    enum class Kind { Like, Not, And };
    Kind kind = Kind::Like;
    Key key = Key::Path;
    QString pattern;
    Qt::CaseSensitivity sensitivity = Qt::CaseSensitive;
    QList<MetadataPredicate> children;
};

MetadataPredicate::MetadataPredicate(std::shared_ptr<const Node> node)
    : m_node(std::move(node))
{
}

MetadataPredicate MetadataPredicate::like(Key key, const QString& pattern, Qt::CaseSensitivity sensitivity)
{
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::Like;
    node->key = key;
    node->pattern = pattern;
    node->sensitivity = sensitivity;
    return MetadataPredicate(node);
}

MetadataPredicate MetadataPredicate::negation(const MetadataPredicate& predicate)
{
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::Not;
    node->children = {predicate};
    return MetadataPredicate(node);
}

MetadataPredicate MetadataPredicate::conjunction(const QList<MetadataPredicate>& predicates)
{
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::And;
    node->children = predicates;
    return MetadataPredicate(node);
}

bool MetadataPredicate::evaluate(const MetadataItem& item) const
{
    // A default-made predicate has no node and matches every item.
    if (!m_node)
        return true;
    switch (m_node->kind) {
    case Node::Kind::Like:
        // Any key other than Path matches against the item's name.
        return wildcardMatch(
            m_node->key == Key::Path ? item.path : item.fsName, m_node->pattern, m_node->sensitivity);
    case Node::Kind::Not:
        // negation() always stores exactly one child.
        return !m_node->children.first().evaluate(item);
    case Node::Kind::And:
        for (const MetadataPredicate& child : m_node->children) {
            if (!child.evaluate(item))
                return false;
        }
        // A conjunction of no predicates matches every item.
        return true;
    }
    return false;
}

static bool sameChar(QChar a, QChar b, Qt::CaseSensitivity sensitivity)
{
    // Folds each UTF-16 unit on its own.
    return a == b || (sensitivity == Qt::CaseInsensitive && a.toCaseFolded() == b.toCaseFolded());
}

bool MetadataPredicate::wildcardMatch(QStringView text, QStringView pattern, Qt::CaseSensitivity sensitivity)
{
    // Greedy scan with one backtrack point: the last "*" seen. Linear in
    // practice and never exponential, whatever the pattern.
    qsizetype t = 0, p = 0;
    qsizetype starP = -1, starT = 0;
    while (t < text.size()) {
        // Example: text "abcd", pattern "a*d": "a" matches, "*" records starP 1 and starT 1, "d"
        // fails on "b" and then on "c", each retry moving t one further, then "d" matches "d" and
        // p reaches the pattern's end.
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starP = p++;
            starT = t;
        } else if (p < pattern.size()
            && (pattern[p] == QLatin1Char('?') || sameChar(pattern[p], text[t], sensitivity))) {
            ++p;
            ++t;
        } else if (starP >= 0) {
            // Retry just after the star with the star swallowing one more text character.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "ab" matches "ab**".
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

} // namespace platform
