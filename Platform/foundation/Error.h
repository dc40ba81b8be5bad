#pragma once

#include <QString>

namespace platform {

// A failure as the screens show it: a domain, a code and a readable description.
struct Error
{
    QString domain;
    int code = 0;
    QString description;

    bool isNull() const { return domain.isEmpty() && code == 0 && description.isEmpty(); }
};

// Sets *error when the caller asked for it; returns false so callers can write
// `return fail(error, ...)`.
inline bool fail(Error* error, const QString& domain, int code, const QString& description)
{
    if (error)
        *error = Error {domain, code, description};
    return false;
}

} // namespace platform
