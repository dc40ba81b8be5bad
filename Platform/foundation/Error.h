#pragma once

#include <QString>

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform {

// An error domain names its codes with one enum type and says which domain it
// is through a function `errorDomainOf(Code)` declared beside the enum. A code
// is only ever read together with its domain, so a code of one domain never
// matches an error of another.
template <class Code>
concept ErrorCodeOfDomain = std::is_enum_v<Code> && requires(Code code)
{
    {
        errorDomainOf(code)
        } -> std::convertible_to<QString>;
};

// The value errno held when a system call failed: errno is a domain of its own.
enum class Errno : int {};
inline QString errorDomainOf(Errno)
{
    return QStringLiteral("POSIX");
}
inline Errno errnoCode(int value)
{
    return Errno(value);
}

// A failure as the screens show it: a domain, a code and a readable description.
// Ask for the code through its domain: `error.is(FileManager::FileExists)`.
struct Error
{
    Error() = default;
    template <ErrorCodeOfDomain Code>
    Error(Code code, QString text)
        : domain(errorDomainOf(code))
        , description(std::move(text))
        , m_code(int(code))
    {
    }

    QString domain;
    QString description;

    bool isNull() const { return domain.isEmpty() && m_code == 0 && description.isEmpty(); }

    template <ErrorCodeOfDomain Code> bool is(Code code) const
    {
        return m_code == int(code) && domain == errorDomainOf(code);
    }
    // The code when the error belongs to Code's domain.
    template <ErrorCodeOfDomain Code> std::optional<Code> codeIn() const
    {
        if (domain != errorDomainOf(Code {}))
            return std::nullopt;
        return Code(m_code);
    }
    // The code's number, for a log line beside the domain.
    int codeNumber() const { return m_code; }

    // The same domain and code told another way.
    Error withDescription(QString text) const
    {
        Error told = *this;
        told.description = std::move(text);
        return told;
    }

private:
    int m_code = 0;
};

// Sets *error when the caller asked for it; returns false so callers can write
// `return fail(error, ...)`.
template <ErrorCodeOfDomain Code> bool fail(Error* error, Code code, const QString& description)
{
    if (error)
        *error = Error(code, description);
    return false;
}

} // namespace platform
