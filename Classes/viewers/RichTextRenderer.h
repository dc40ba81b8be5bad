#pragma once

#include <memory>

#include "ui/TextPageRenderer.h"

class TextDocument;

// Prints the rich text of a text document (TextPageRenderer: 10 points free
// at each side, pages cut between lines).
class RichTextRenderer : public platform::TextPageRenderer
{
public:
    RichTextRenderer();
    ~RichTextRenderer() override;

    std::shared_ptr<TextDocument> document() const { return m_document; }
    void setDocument(std::shared_ptr<TextDocument> document);

protected:
    bool fillText(QTextDocument& text) override;
    // A long text in parts of about equal length.
    QList<TextPart> textParts() override;

private:
    std::shared_ptr<TextDocument> m_document;
};
