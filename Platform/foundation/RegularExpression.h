#pragma once

#include <memory>

#include <QList>
#include <QString>
#include <QStringView>

namespace platform {

// A POSIX extended regular expression (glibc regcomp/regexec in the C
// locale), with leftmost-longest matching. The pattern is compiled once; the
// object may then be used from any thread.
class RegularExpression
{
public:
    enum Option { NoOptions = 0, CaseInsensitive = 1 };

    // One match: where it lies in the searched text (QString positions) and
    // its subexpressions (start -1 for a group that took part in no match).
    struct Match
    {
        qsizetype start = -1;
        qsizetype length = 0;
        QString text;
        QList<qsizetype> groupStarts;
        QList<qsizetype> groupLengths;

        qsizetype end() const { return start + length; }
        // The text of group n (0 is the whole match); null when it did not take part.
        QString group(int n, QStringView subject) const;
    };

    explicit RegularExpression(const QString& pattern, Option options = NoOptions);
    ~RegularExpression();

    RegularExpression(const RegularExpression&) = delete;
    RegularExpression& operator=(const RegularExpression&) = delete;

    bool isValid() const;
    QString errorString() const;
    QString pattern() const { return m_pattern; }

    bool matches(QStringView text) const;
    // The leftmost-longest match, or a match with start -1.
    Match firstMatch(QStringView text) const;
    // Successive matches, each the leftmost-longest one after the end of the
    // previous; a match there does not count as the start of a line.
    QList<Match> allMatches(QStringView text) const;

private:
    struct Compiled;
    QString m_pattern;
    std::unique_ptr<Compiled> m_compiled;
};

} // namespace platform
