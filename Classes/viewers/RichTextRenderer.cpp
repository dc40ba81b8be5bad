#include "RichTextRenderer.h"

#include <QFont>
#include <QTextDocument>
#include <QThread>

#include "core/TextDocument.h"

namespace {

// The size of text that names none, as rich text files take it.
constexpr qreal kDefaultPointSize = 12;
// Characters below which a part is not worth laying out apart.
constexpr int kMinimumPartLength = 32 * 1024;
// Parts at most: every font lookup of a layout takes one lock shared by all
// threads, so that more threads mostly wait for it.
constexpr int kMaximumParts = 8;

void setDefaultSize(QTextDocument& text)
{
    QFont font = text.defaultFont();
    font.setPointSizeF(kDefaultPointSize);
    text.setDefaultFont(font);
}

// Where to cut `string` into about `count` runs of whole paragraphs: the
// start of each run after the first.
QList<int> partStarts(const QString& string, int count)
{
    QList<int> starts;
    const qsizetype length = string.size();
    for (int part = 1; part < count; ++part) {
        const qsizetype from = qMax(length * part / count, starts.isEmpty() ? 0 : starts.last());
        const qsizetype cut = string.indexOf(QLatin1Char('\n'), from) + 1;
        if (cut <= 0 || cut >= length)
            break;
        starts.append(int(cut));
    }
    return starts;
}

} // namespace

RichTextRenderer::RichTextRenderer() = default;

RichTextRenderer::~RichTextRenderer() = default;

void RichTextRenderer::setDocument(std::shared_ptr<TextDocument> document)
{
    m_document = std::move(document);
    textChanged();
}

bool RichTextRenderer::fillText(QTextDocument& text)
{
    if (!m_document)
        return false;
    setDefaultSize(text);
    m_document->attributedText().value_or(platform::AttributedString()).toTextDocument(&text);
    return true;
}

QList<platform::TextPageRenderer::TextPart> RichTextRenderer::textParts()
{
    if (!m_document)
        return {};
    const auto text = std::make_shared<const platform::AttributedString>(
        m_document->attributedText().value_or(platform::AttributedString()));
    // A part a thread.
    const int count
        = qMin(text->length() / kMinimumPartLength, qMin(QThread::idealThreadCount(), kMaximumParts));
    QList<int> starts = partStarts(text->string(), count);
    if (starts.isEmpty())
        return {};
    starts.prepend(0);
    QList<TextPart> parts;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const int start = starts[i];
        // Up to the next part's break.
        const int end = i + 1 < starts.size() ? starts[i + 1] - 1 : text->length();
        parts.append([text, start, end](QTextDocument& part) {
            setDefaultSize(part);
            text->toTextDocument(&part, start, end);
        });
    }
    return parts;
}
