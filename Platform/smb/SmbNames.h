#pragma once

#include <QString>

namespace platform {

// The texts that reach an SMB server's configuration from settings: a text
// that could change the configuration's structure or expand as a variable is
// refused rather than escaped.
class SmbNames
{
public:
    static constexpr int kMaxWorkgroupLength = 15;

    // No control characters, none of "[]%" nor of the characters share names forbid.
    static bool isValidShareName(const QString& name);
    // An existing absolute folder without control characters, "[", "]" or
    // "%", and not ending in a blank, "\\" or a double quote, which Samba
    // would not read back as they are.
    static bool isValidSharePath(const QString& path);
    // No control characters or "[]%", and no "\\" that would continue the
    // line (the last character but blanks).
    static bool isValidComment(const QString& comment);
    // A share-name-safe text of 1 to 15 characters.
    static bool isValidWorkgroup(const QString& workgroup);
};

} // namespace platform
