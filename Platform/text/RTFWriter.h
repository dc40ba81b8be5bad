#pragma once

#include <functional>

#include <QByteArray>

#include "text/AttributedString.h"

namespace platform {

// Writes attributed text as RTF (7-bit; other characters as \uN with a "?"
// fallback) that RTFReader and common word processors read back.
class RTFWriter
{
public:
    // Names the package file that holds an attachment; an empty name leaves
    // the attachment out.
    using AttachmentNamer = std::function<QString(const TextAttachment&)>;

    // Without a namer, PNG and JPEG attachments are embedded as pictures and
    // other attachments are left out; with one, every attachment becomes a
    // reference to its package file.
    static QByteArray write(const AttributedString& text, const AttachmentNamer& namer = {});
};

} // namespace platform
