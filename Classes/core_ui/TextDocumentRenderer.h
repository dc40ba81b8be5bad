#pragma once

#include <QString>

#include "ui/TextPageRenderer.h"

class QFont;

// Prints the plain text of the editing context's document in the system font
// at 16 points (TextPageRenderer: 10 points free at each side, pages cut
// between lines). Nothing to print when that document is no text document.
class TextDocumentRenderer : public platform::TextPageRenderer
{
public:
    TextDocumentRenderer();
    ~TextDocumentRenderer() override;

    static QFont font();

    // Each call prints the text the context's document holds then.
    int numberOfPages() override;
    void drawPageAtIndex(int index, QPainter& painter, const QRectF& printableRect) override;

protected:
    bool fillText(QTextDocument& text) override;

private:
    void takeCurrentText();

    QString m_text;
    bool m_hasText = false;
};
