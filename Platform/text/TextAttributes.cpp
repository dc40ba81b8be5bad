/*
 * Defines equality of attributes, with attachments compared by value, and a copy without the
 * attachment for comparing character formatting alone.
 */
#include "TextAttributes.h"

namespace platform {

bool TextAttributes::operator==(const TextAttributes& other) const
{
    // Equal when both point to the same attachment or both are null, or else when both are set and
    // their contents compare equal.
    const bool sameAttachment = attachment == other.attachment
        || (attachment && other.attachment && *attachment == *other.attachment);
    // Adding 1 works around qFuzzyCompare's failure at zero, so an unset size of 0 equals 0.
    return sameAttachment && fontFamily == other.fontFamily && qFuzzyCompare(fontSize + 1, other.fontSize + 1)
        && bold == other.bold && italic == other.italic && underline == other.underline
        && strikethrough == other.strikethrough && foregroundColor == other.foregroundColor
        && backgroundColor == other.backgroundColor && alignment == other.alignment && link == other.link;
}

TextAttributes TextAttributes::withoutAttachment() const
{
    TextAttributes copy = *this;
    copy.attachment.reset();
    return copy;
}

} // namespace platform
