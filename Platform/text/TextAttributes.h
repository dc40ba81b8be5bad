#pragma once

#include <memory>

#include <QColor>
#include <QString>

#include "text/TextAttachment.h"

namespace platform {

// Paragraph alignment; Natural is the writing direction's own (left here).
enum class TextAlignment { Natural, Left, Center, Right, Justified };

// The attributes of one run of attributed text. Defaults mean "not set":
// an empty family, size 0 and invalid colours take the viewer's defaults.
struct TextAttributes
{
    QString fontFamily;
    qreal fontSize = 0; // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    QColor foregroundColor;
    QColor backgroundColor;
    TextAlignment alignment = TextAlignment::Natural; // of the whole paragraph
    QString link; // the target of a hyperlink; empty for none
    // Set only on the U+FFFC character that stands for the attachment.
    std::shared_ptr<const TextAttachment> attachment;

    // Attachments compare by value.
    bool operator==(const TextAttributes& other) const;
    bool operator!=(const TextAttributes& other) const { return !(*this == other); }

    // The same attributes without the attachment.
    TextAttributes withoutAttachment() const;
};

} // namespace platform
