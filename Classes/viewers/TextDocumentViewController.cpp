#include "TextDocumentViewController.h"

#include <cstdlib>
#include <limits>
#include <utility>

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPalette>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include "RichTextRenderer.h"
#include "TextFormattingToolbar.h"
#include "core/Context.h"
#include "core/Directory.h"
#include "core/Localization.h"
#include "core/TextDocument.h"
#include "core_ui/ColorPaletteView.h"
#include "core_ui/FilePropertyViewController.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/MainHandBack.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "ui/ActionSheet.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/AlertView.h"
#include "ui/Alpha.h"
#include "ui/Animation.h"
#include "ui/BarButtonItem.h"
#include "ui/Device.h"
#include "ui/Image.h"
#include "ui/NavigationItem.h"
#include "ui/PopupSheet.h"
#include "ui/View.h"

namespace {

// The screen's size before its navigation controller gives it one; every
// part follows the real size by its autoresizing mask.
constexpr int kInitialWidth = 768;
constexpr int kInitialHeight = 960;
constexpr int kBarHeight = 44;
// The palettes sit 8 points above the bottom bar, 8 points from each side.
constexpr int kPaletteInset = 8;
constexpr int kPaletteAboveKeyboard = 52;
constexpr int kPaletteAboveBottom = 96;
constexpr int kKeyboardToolbarInset = 80;
constexpr int kIndicatorSize = 20;
constexpr int kFormattingFadeMs = 1000;
constexpr int kKeyboardAnimationMs = 300;
constexpr int kFontSheetTag = 1;
// The picker's sizes: 71 rows from 9 points.
constexpr int kSmallestPickerSize = 9;
constexpr int kPickerSizeRows = 71;
constexpr int kPickerFamilyWidth = 200; // at the least; wider for the longest name
constexpr int kPickerSizeWidth = 70;
// Room beside a name in its column: the item's padding and the scroll bar.
constexpr int kPickerColumnPadding = 40;
constexpr int kPickerTitlePointSize = 16;
// A rich text up to these many characters and paragraphs is put into the
// view at once. A longer one shows its first page at once while the whole is
// made on another thread; its blocks are then shown (laid out) as the reader
// comes near the end of what is shown, in pieces of a few milliseconds' work
// each: the main thread never sets up (nor lays out) megabytes of text nobody
// has looked at. Even a text of some pages takes longer than a frame to fill
// a document with, and a document shown whole is laid out by Qt after its
// first page in steps that grow to hundreds of kilobytes, so only a few
// pages go in at once.
constexpr int kTextShownAtOnce = 16 * 1024;
constexpr int kTextShownFirst = 6 * 1024;
constexpr int kParagraphsShownAtOnce = 10000;
constexpr int kParagraphsShownFirst = 100;
// A plain text is laid out only where shown, whatever its length; finding
// the lines of one longer than this holds the main thread longer than a
// frame, so it is done on another thread behind its first page.
constexpr int kPlainTextMadeAtOnce = 256 * 1024;
// Typing copies a rich text up to this length into the document at each key.
constexpr int kTextCopiedAtEachKey = 16 * 1024;
// Ctrl+S writes a rich text up to this length at once; a longer one is
// copied out of the view in pieces and written while the window goes on.
constexpr int kRichTextSavedAtOnce = 64 * 1024;
// The main thread's time given to the pieces at a go, and the range of their lengths.
constexpr qint64 kPiecesNs = 4'000'000;
constexpr int kShortestPiece = 256;
constexpr int kLongestPiece = 64 * 1024;
// More is shown while fewer than these many views' heights lie below the view.
constexpr int kViewsAhead = 3;
// Qt's text layout has been seen to hold the main thread for good once a
// document grows past 2^23 pixels (8.4 million) by parts of a megabyte,
// and the main thread waits longer at each piece the taller the document
// is (32 ms a piece at 3.6 million pixels, 12 ms below 1 million). A long text
// is shown no further than this height; the rest stays hidden and is saved. Pieces are kept short enough to
// add a small part of it each.
constexpr qreal kTallestShown = 2'000'000;
// Each change lays out or moves every block after it, hidden or not, so a
// text of more paragraphs than this has only its first ones in the view; the
// rest is kept apart (past the height shown in any case) and saved.
constexpr int kParagraphsInView = 10'000;
constexpr qreal kTallestPiece = kTallestShown / 16;

// The system font, named by the family that draws it (not by an alias such
// as "Sans Serif").
QFont systemFont(qreal pointSize)
{
    static const QString family = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
    QFont font(family);
    font.setPointSizeF(
        pointSize > 0 ? pointSize : QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSizeF());
    return font;
}

// Where the beginning of a long text shown at once ends: a few pages of it.
int firstShownEnd(const QString& text)
{
    const int limit = qMin(int(text.size()), kTextShownFirst);
    int paragraphs = 0;
    for (int i = 0; i < limit; ++i) {
        if (text.at(i) == QLatin1Char('\n') && ++paragraphs == kParagraphsShownFirst)
            return i + 1;
    }
    return limit;
}

bool contains(const QString& name, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (name.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

QStringList TextDocumentViewController::installedFamilies()
{
    // The platform's listing without its generic aliases ("Serif",
    // "Monospace"), which stand for another family.
    static const QStringList families = [] {
        QStringList installed;
        for (const QString& family : QFontDatabase::families()) {
            if (QFontInfo(QFont(family)).family() == family)
                installed.append(family);
        }
        return installed;
    }();
    return families;
}

TextDocumentViewController::TextDocumentViewController(std::shared_ptr<Document> document, QObject* parent)
    : DocumentViewController(std::move(document), parent)
    , m_documentFactory([](const QUrl& url) { return std::make_shared<TextDocument>(url); })
{
    if (this->document())
        setTitle(this->document()->localizedName());
    view();
    buildViews();
    registerForKeyboardNotifications();
    refresh();
    // An empty document opens ready for typing.
    if (m_textView->isEmpty())
        m_textView->becomeFirstResponder();
}

TextDocumentViewController::~TextDocumentViewController()
{
    delete m_fontActionSheet;
    resetEditingContext();
}

std::shared_ptr<TextDocument> TextDocumentViewController::textDocument() const
{
    return std::dynamic_pointer_cast<TextDocument>(document());
}

bool TextDocumentViewController::isRichMode() const
{
    const std::shared_ptr<TextDocument> text = textDocument();
    return text && text->isRichText();
}

void TextDocumentViewController::loadView()
{
    auto* view = new platform::View;
    view->setBackgroundColor(Qt::white);
    view->resize(kInitialWidth, kInitialHeight);
    setView(view);
}

void TextDocumentViewController::buildViews()
{
    QWidget* root = view();
    const int width = root->width();
    const int height = root->height();

    m_textView = new platform::TextView(root);
    m_textView->setGeometry(0, 0, width, height);
    platform::setAutoresizingMask(m_textView, platform::FlexibleSize);
    m_textView->setDelegate(this);
    // Coming near the end of a long text's part shown brings more of it.
    connect(
        m_textView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { showMoreTextIfWanted(); });
    connect(
        m_textView->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { showMoreTextIfWanted(); });
    connect(m_textView, &platform::TextView::cursorPositionChanged, this, [this] {
        keepSelectionInShownText();
        continueFormatInEmptyParagraph();
    });
    m_textView->setFont(systemFont(platform::Device::isPad() ? 24 : 16));
    m_textView->setFrameShape(QFrame::NoFrame);
    // The document is a page: its colours are written for paper, so it is
    // drawn on white in black whatever the application's theme.
    QPalette page = m_textView->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        page.setColor(group, QPalette::Base, Qt::white);
        page.setColor(group, QPalette::Text, Qt::black);
    }
    m_textView->setPalette(page);

    m_textFormattingToolbar = new TextFormattingToolbar(root);
    m_textFormattingToolbar->setGeometry(0, height - kBarHeight, width, kBarHeight);
    platform::setAutoresizingMask(
        m_textFormattingToolbar, platform::FlexibleWidth | platform::FlexibleTopMargin);
    wireToolbar(m_textFormattingToolbar);
    m_textFormattingToolbar->hideButton()->hide();

    auto makePalette
        = [this, root, width, height](int mode, ColorPaletteView::ColorChangedSelector selector) {
              auto* palette = new ColorPaletteView(root);
              palette->setGeometry(
                  kPaletteInset, height - kPaletteAboveBottom, width - 2 * kPaletteInset, kBarHeight);
              platform::setAutoresizingMask(palette, platform::FlexibleWidth | platform::FlexibleTopMargin);
              palette->hide();
              palette->setDelegate(this);
              palette->setColorChangedSelector(std::move(selector));
              palette->setColorMode(mode);
              return palette;
          };
    m_foregroundColorPaletteView
        = makePalette(0, [this](const QColor& color) { foregroundColorChanged(color); });
    m_backgroundColorPaletteView
        = makePalette(1, [this](const QColor& color) { backgroundColorChanged(color); });

    m_keyboardToolbar = new TextFormattingToolbar(root);
    m_keyboardToolbar->setGeometry(0, height, width - kKeyboardToolbarInset, kBarHeight);
    platform::setAutoresizingMask(m_keyboardToolbar, platform::FlexibleWidth | platform::FlexibleTopMargin);
    wireToolbar(m_keyboardToolbar);
    m_keyboardToolbar->hideButton()->show();
    m_textView->setInputAccessoryView(m_keyboardToolbar);

    m_backButton = placeFileButton([this] { backClicked(); });
    installEditorKeys(m_backButton);
    // Ctrl+B, Ctrl+I and Ctrl+U are the toolbar's bold, italic and underline,
    // while it shows them.
    const std::pair<QKeySequence::StandardKey, platform::BarButtonItem*> formatKeys[] = {
        {QKeySequence::Bold, m_textFormattingToolbar->boldBarButtonItem()},
        {QKeySequence::Italic, m_textFormattingToolbar->italicBarButtonItem()},
        {QKeySequence::Underline, m_textFormattingToolbar->underlineBarButtonItem()},
    };
    for (const auto& [key, item] : formatKeys) {
        auto* shortcut = new QShortcut(key, root);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, item = item] {
            if (m_textFormattingToolbar->showFormattingOptions() && item->isEnabled())
                item->trigger();
        });
    }

    m_activityIndicator
        = new platform::ActivityIndicatorView(platform::ActivityIndicatorView::Style::Gray, root);
    m_activityIndicator->setGeometry(
        width / 2 - kIndicatorSize / 2, height / 2 - kIndicatorSize / 2, kIndicatorSize, kIndicatorSize);
    platform::setAutoresizingMask(m_activityIndicator, platform::FlexibleMargins);
}

void TextDocumentViewController::wireToolbar(TextFormattingToolbar* toolbar)
{
    toolbar->setDelegate(this);
    toolbar->setBoldClickedSelector([this](platform::BarButtonItem* item) { boldClicked(item); });
    toolbar->setItalicClickedSelector([this](platform::BarButtonItem* item) { italicClicked(item); });
    toolbar->setUnderlineClickedSelector([this](platform::BarButtonItem* item) { underlineClicked(item); });
    toolbar->setAlignClickedSelector([this](platform::BarButtonItem* item) { alignClicked(item); });
    toolbar->setForegroundColorClickedSelector(
        [this](platform::BarButtonItem* item) { foregroundClicked(item); });
    toolbar->setBackgroundColorClickedSelector(
        [this](platform::BarButtonItem* item) { backgroundClicked(item); });
    toolbar->setHideClickedSelector([this](TextFormattingToolbar* sender) { hideClicked(sender); });
    toolbar->setFontClickedSelector([this](platform::BarButtonItem* item) { fontClicked(item); });
}

void TextDocumentViewController::viewWillAppear(bool animated)
{
    DocumentViewController::viewWillAppear(animated);
    // The view already shows the document it was last given (a reopen shows
    // the new one at once); only another document is loaded again.
    if (document().get() == m_shownDocument)
        updateTitle();
    else
        refresh();
}

void TextDocumentViewController::viewDidAppear(bool animated)
{
    DocumentViewController::viewDidAppear(animated);
    showMoreTextIfWanted();
    // Focus asked for before the screen was on show is given now. Opened
    // (by Enter as by a click) the text takes the keys at once: the focus
    // the screen before it left goes on to the first button in the chain.
    const QWidget* focused = QApplication::focusWidget();
    if (m_textView->isFirstResponder() && !m_textView->hasFocus())
        m_textView->setFocus(Qt::OtherFocusReason);
    else if (!focused || !view()->isAncestorOf(focused) || qobject_cast<const QAbstractButton*>(focused))
        m_textView->becomeFirstResponder();
}

// Showing the document

void TextDocumentViewController::refresh()
{
    updateTitle();
    updateTextView();
    updateTextViewContentInsets();
}

void TextDocumentViewController::updateTitle()
{
    if (document())
        setTitle(document()->localizedName());
}

void TextDocumentViewController::updateTextView()
{
    const std::shared_ptr<TextDocument> text = textDocument();
    const bool rich = isRichMode();
    m_textView->setAllowsEditingTextAttributes(rich);
    // A long plain text still being set up for the view is no longer wanted.
    ++m_plainTextLoad;
    m_viewStored = false;
    m_partlyShown = false;
    m_hiddenFrom = QTextCursor();
    if (rich)
        showRichText(text);
    else if (!showFirstPart(text))
        showPlainText(text ? text->text() : QString());
    m_shownDocument = text.get();
    platform::Alpha::animate(m_textFormattingToolbar, rich ? 1 : 0, kFormattingFadeMs);
    m_textFormattingToolbar->setShowFormattingOptions(rich);
    m_keyboardToolbar->setShowFormattingOptions(rich);
}

bool TextDocumentViewController::showFirstPart(const std::shared_ptr<TextDocument>& text)
{
    // A long text still being read shows its beginning until the rest is
    // there; meanwhile the view only shows and the spinner turns, so that
    // nothing is typed into the beginning or saved from it.
    QPointer<TextDocumentViewController> self(this);
    const int load = m_plainTextLoad;
    const std::optional<QString> part = text ? text->firstPartUntilRead([self, load](bool opened) {
        // Called by the document on its queue.
        platform::dispatchAsyncMain(self, [self, load, opened] {
            if (self->m_plainTextLoad == load)
                self->wholeTextRead(opened);
        });
    })
                                             : std::nullopt;
    if (!part)
        return false;
    m_readOnlyWhenLoaded = false;
    m_textView->setPlainText(platform::PlainTextBuffer(*part));
    m_textView->setReadOnly(true);
    startActivity();
    return true;
}

void TextDocumentViewController::wholeTextRead(bool opened)
{
    if (!opened) {
        // Nothing of it is kept: the opener tells why, and the beginning shown
        // is never taken for the file.
        stopActivity();
        leave();
        return;
    }
    const std::shared_ptr<TextDocument> text = textDocument();
    makeWholePlainText(text ? text->text() : QString());
}

void TextDocumentViewController::showPlainText(const QString& text)
{
    m_readOnlyWhenLoaded = false;
    if (text.size() <= kPlainTextMadeAtOnce) {
        m_textView->setPlainText(platform::PlainTextBuffer(text));
        m_textView->setReadOnly(false);
        return;
    }
    // A long text shows its first page at once while its lines are found on
    // another thread; until then the view only shows and the spinner turns,
    // so that nothing is typed into the page or saved from it.
    m_textView->setPlainText(platform::PlainTextBuffer(text.left(firstShownEnd(text))));
    m_textView->setReadOnly(true);
    startActivity();
    makeWholePlainText(text);
}

void TextDocumentViewController::makeWholePlainText(const QString& text)
{
    if (text.size() <= kPlainTextMadeAtOnce) {
        showWholePlainText(platform::PlainTextBuffer(text));
        return;
    }
    const int load = m_plainTextLoad;
    platform::runThenOnMain(
        platform::DispatchQueue::global(), this,
        [text] { return std::make_shared<platform::PlainTextBuffer>(text); },
        [this, load](const std::shared_ptr<platform::PlainTextBuffer>& whole) {
            if (m_plainTextLoad == load)
                showWholePlainText(std::move(*whole));
        });
}

void TextDocumentViewController::showWholePlainText(platform::PlainTextBuffer whole)
{
    // The reader keeps the place and the selection made in the beginning
    // shown; one who went to its end (Ctrl+End) goes on to the whole's.
    int location = m_textView->selectedRangeLocation();
    int length = m_textView->selectedRangeLength();
    const bool atEnd = m_textView->length() > 0 && location + length == m_textView->length();
    const int line = m_textView->verticalScrollBar()->value();
    m_textView->setPlainText(std::move(whole));
    if (atEnd && length > 0)
        length = m_textView->length() - location;
    else if (atEnd)
        location = m_textView->length();
    m_textView->setSelectedRange(location, length);
    m_textView->verticalScrollBar()->setValue(line);
    if (atEnd)
        m_textView->scrollRangeToVisible(m_textView->length(), 0);
    m_textView->setReadOnly(false);
    stopActivity();
}

void TextDocumentViewController::showRichText(const std::shared_ptr<TextDocument>& text)
{
    // Rich text that could not be read whole shows what was read before the
    // spot that stopped it, read-only, and is never written back over the file.
    const std::optional<platform::AttributedString> attributed
        = text ? text->attributedText() : std::optional<platform::AttributedString>();
    const platform::AttributedString shown
        = attributed.value_or(text ? text->textReadBeforeFault() : platform::AttributedString());
    m_readOnlyWhenLoaded = !attributed;
    if (text && !attributed) {
        auto* alert = new platform::AlertView(
            QStringLiteral("“%1” could not be read whole.").arg(text->localizedName()),
            QStringLiteral("%1 What comes before that is shown, read-only, so that saving cannot lose "
                           "the rest.")
                .arg(text->richTextFault()),
            nullptr, Localization::localizedString(QStringLiteral("OK")), {}, this);
        alert->show();
    }
    const bool atOnce = shown.length() <= kTextShownAtOnce
        && shown.string().count(QLatin1Char('\n')) < kParagraphsShownAtOnce;
    m_partlyShown = false;
    m_shownAsFarAsCan = false;
    m_heightPerCharacter = 0;
    m_pieceLength = kShortestPiece;
    m_hiddenFrom = QTextCursor();
    m_restNotInView = platform::AttributedString();
    // Built apart from the view and then shown: filling the view's own
    // document would lay it out again at every paragraph.
    auto* first = new QTextDocument(m_textView);
    first->setDefaultFont(m_textView->font());
    shown.toTextDocument(first, 0, atOnce ? shown.length() : firstShownEnd(shown.string()));
    showTextDocument(first);
    m_textView->setReadOnly(m_readOnlyWhenLoaded || !atOnce);
    m_textView->clearUndoRedoStacks();
    m_textView->setModified(false);
    if (atOnce)
        return;
    // The whole text is made on another thread with the blocks past the
    // first part's hidden; until it is in the view, the first part only
    // shows and the spinner turns, so that nothing is typed into the part
    // or saved from it.
    startActivity();
    const int load = m_plainTextLoad;
    const QFont font = m_textView->font();
    const int firstBlocks = first->blockCount();
    QThread* mainThread = thread();
    platform::runThenOnMain(
        platform::DispatchQueue::global(), this,
        [shown, font, firstBlocks, mainThread] {
            // The view's part ends at a break, which the rest kept apart begins with.
            qsizetype inView = -1;
            for (int paragraph = 0; paragraph < kParagraphsInView && inView < shown.length(); ++paragraph) {
                inView = shown.string().indexOf(QLatin1Char('\n'), inView + 1);
                if (inView < 0)
                    inView = shown.length();
            }
            auto rest = std::make_shared<platform::AttributedString>(
                shown.substring(int(inView), shown.length() - int(inView)));
            auto whole = std::make_shared<std::unique_ptr<QTextDocument>>(std::make_unique<QTextDocument>());
            QTextDocument* document = whole->get();
            document->setDefaultFont(font);
            shown.toTextDocument(document, 0, int(inView));
            for (QTextBlock block = document->findBlockByNumber(firstBlocks); block.isValid();
                 block = block.next())
                block.setVisible(false);
            // The view's layout goes through every block, hidden or not, and
            // gives each a QTextLayout: made here, they are not made on the main
            // thread (making them touches no font; the text is laid out there).
            for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
                block.layout();
            document->moveToThread(mainThread);
            // One no longer wanted is deleted with the hand-back, on its own thread.
            return std::pair(whole, rest);
        },
        [this, load](const std::pair<std::shared_ptr<std::unique_ptr<QTextDocument>>,
            std::shared_ptr<platform::AttributedString>>& made) {
            std::unique_ptr<QTextDocument> document = std::move(*made.first);
            if (m_plainTextLoad == load)
                showWholeRichText(document.release(), std::move(*made.second));
        });
}

void TextDocumentViewController::showWholeRichText(QTextDocument* whole, platform::AttributedString rest)
{
    m_restNotInView = std::move(rest);
    // The reader keeps the place and the selection made in the first part,
    // whose blocks are the whole text's first ones.
    const int location = m_textView->selectedRangeLocation();
    const int length = m_textView->selectedRangeLength();
    const int line = m_textView->verticalScrollBar()->value();
    whole->setParent(m_textView);
    showTextDocument(whole);
    m_textView->setSelectedRange(location, length);
    m_textView->verticalScrollBar()->setValue(line);
    m_textView->setReadOnly(m_readOnlyWhenLoaded);
    m_textView->clearUndoRedoStacks();
    m_textView->setModified(false);
    m_hiddenFrom = QTextCursor(whole);
    QTextBlock hidden = whole->begin();
    while (hidden.isValid() && hidden.isVisible())
        hidden = hidden.next();
    m_partlyShown = hidden.isValid() || m_restNotInView.length() > 0;
    if (hidden.isValid())
        m_hiddenFrom.setPosition(hidden.position());
    stopActivity();
    showMoreTextIfWanted();
}

void TextDocumentViewController::showTextDocument(QTextDocument* document)
{
    // Documents shown earlier are the screen's (the view deletes its own).
    QTextDocument* old = m_textView->document();
    const bool screens = old != document && old->parent() == m_textView;
    m_textView->setDocument(document);
    document->clearUndoRedoStacks();
    if (screens)
        old->deleteLater();
}

QTextBlock TextDocumentViewController::firstHiddenBlock() const
{
    if (!m_partlyShown || m_hiddenFrom.isNull())
        return QTextBlock();
    // The hidden blocks are the text's last ones; an edit next to them may
    // have moved the mark by a block.
    QTextBlock block = m_hiddenFrom.block();
    while (block.isValid() && block.isVisible())
        block = block.next();
    while (block.isValid() && block.previous().isValid() && !block.previous().isVisible())
        block = block.previous();
    return block;
}

void TextDocumentViewController::keepSelectionInShownText()
{
    const QTextBlock hidden = firstHiddenBlock();
    if (!hidden.isValid())
        return;
    // The end of the last block shown (before its break).
    const int end = hidden.position() - 1;
    QTextCursor cursor = m_textView->textCursor();
    if (cursor.position() <= end && cursor.anchor() <= end)
        return;
    const int position = qMin(cursor.position(), end);
    cursor.setPosition(qMin(cursor.anchor(), end));
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    m_textView->setTextCursor(cursor);
}

void TextDocumentViewController::continueFormatInEmptyParagraph()
{
    if (!m_textView->document() || m_textView->isReadOnly() || m_textView->selectedRangeLength() > 0)
        return;
    // An empty paragraph that names no format of its own (the one a file's
    // closing paragraph break leaves) types in the text's format before it,
    // not in the view's default font.
    const QTextCursor cursor = m_textView->textCursor();
    const QTextBlock block = cursor.block();
    if (block.length() > 1 || !block.charFormat().properties().isEmpty()
        || !m_textView->currentCharFormat().properties().isEmpty())
        return;
    for (QTextBlock before = block.previous(); before.isValid(); before = before.previous()) {
        if (before.length() <= 1)
            continue;
        QTextCursor last(before);
        last.movePosition(QTextCursor::EndOfBlock);
        m_textView->setCurrentCharFormat(last.charFormat());
        return;
    }
}

bool TextDocumentViewController::wantsMoreText() const
{
    const int height = m_textView->viewport()->height();
    const QScrollBar* bar = m_textView->verticalScrollBar();
    return m_partlyShown && !m_shownAsFarAsCan && m_textView->isVisible() && height > 0
        && bar->maximum() - bar->value() < kViewsAhead * height;
}

void TextDocumentViewController::showMoreTextIfWanted()
{
    if (m_moreTextAsked || !wantsMoreText())
        return;
    m_moreTextAsked = true;
    QTimer::singleShot(0, this, [this] { showMoreText(); });
}

void TextDocumentViewController::showMoreText()
{
    m_moreTextAsked = false;
    QTextBlock block = firstHiddenBlock();
    if (!block.isValid()) {
        if (wantsMoreText() && m_restNotInView.length() > 0)
            stopShowingText();
        return;
    }
    QTextDocument* document = m_textView->document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    // The height shown: the bottom of the last block shown (which lays out
    // no further than that block).
    const auto shownHeight = [layout](const QTextBlock& hidden) {
        return layout->blockBoundingRect(hidden.previous()).bottom();
    };
    QElapsedTimer timer;
    timer.start();
    while (block.isValid() && timer.nsecsElapsed() < kPiecesNs && wantsMoreText()) {
        const qreal heightBefore = shownHeight(block);
        if (heightBefore >= kTallestShown) {
            stopShowingText();
            return;
        }
        // A piece adds no more than a small part of the height allowed, as
        // far as the text shown so far tells.
        const qreal perCharacter = qMax(m_heightPerCharacter, heightBefore / qMax(1, block.position()));
        if (perCharacter > 0)
            m_pieceLength = int(qBound(qreal(1), kTallestPiece / perCharacter, qreal(m_pieceLength)));
        const int from = block.position();
        int added = 0;
        while (block.isValid() && (added == 0 || added + block.length() <= m_pieceLength)) {
            block.setVisible(true);
            added += block.length();
            block = block.next();
        }
        // Shown blocks are laid out; no character changes, so this is no
        // edit (nothing to undo, the text not modified).
        const qint64 before = timer.nsecsElapsed();
        document->markContentsDirty(from, added);
        const qint64 took = timer.nsecsElapsed() - before;
        // A piece takes about a quarter of the time given.
        if (took < kPiecesNs / 8)
            m_pieceLength = qMin(m_pieceLength * 2, kLongestPiece);
        else if (took > kPiecesNs / 2)
            m_pieceLength = qMax(m_pieceLength / 2, kShortestPiece);
        m_heightPerCharacter
            = ((block.isValid() ? shownHeight(block) : layout->documentSize().height()) - heightBefore)
            / qMax(1, added);
    }
    if (block.isValid()) {
        m_hiddenFrom.setPosition(block.position());
        // The rest waits for the reader: the scroll bar asks for it (an
        // insertion point moved near the end scrolls the view there).
        showMoreTextIfWanted();
        return;
    }
    m_hiddenFrom = QTextCursor();
    m_partlyShown = m_restNotInView.length() > 0;
    showMoreTextIfWanted();
}

void TextDocumentViewController::stopShowingText()
{
    // The rest stays unseen but kept: saving writes the whole text.
    m_shownAsFarAsCan = true;
    auto* alert = new platform::AlertView(Localization::localizedString(QStringLiteral("Text Too Long")),
        Localization::localizedString(
            QStringLiteral("Only the beginning of this text can be shown. The rest is "
                           "kept and saved with your changes.")),
        nullptr, Localization::localizedString(QStringLiteral("OK")), {}, this);
    alert->show();
}

void TextDocumentViewController::updateTextViewContentInsets()
{
    // The navigation bar does not cover the screen here, so there is no top
    // inset; rich text keeps clear of the bottom bar.
    const std::shared_ptr<TextDocument> text = textDocument();
    m_textView->setContentInsets(QMargins(0, 0, 0, text && text->isRichText() ? kBarHeight : 0));
}

void TextDocumentViewController::updateTextDocument()
{
    const std::shared_ptr<TextDocument> text = textDocument();
    // What the view shows unchanged is still what the file holds: nothing is
    // marked for writing, so a Save with no edit leaves the file as it is.
    // While a long text goes into the view, the part not yet there follows
    // the view's.
    if (!text || !viewHasEdits())
        return;
    if (isRichMode()) {
        if (!text->attributedText())
            return; // unreadable: left as it is
        platform::AttributedString whole
            = platform::AttributedString::fromTextDocument(*m_textView->document());
        whole.append(m_restNotInView);
        giveShownFont(whole);
        text->setAttributedText(whole);
    } else {
        // A copy of the view's buffer, which shares its characters: the
        // text is not put together whole, at any length.
        text->setText(m_textView->plainText());
    }
    text->updateChangeCount(platform::PlatformDocument::ChangeKind::Done);
    m_viewStored = true;
    ++*m_storedEdits;
}

bool TextDocumentViewController::viewHasEdits() const
{
    // Once the view went into the document, an edit undone back to the text
    // loaded is an edit too: the document holds what was stored since.
    return m_textView->isModified() || m_viewStored;
}

platform::TextAttributes TextDocumentViewController::shownFont() const
{
    const QFont shown = m_textView->font();
    platform::TextAttributes attributes;
    attributes.fontFamily = QFontInfo(shown).family();
    attributes.fontSize = shown.pointSizeF();
    return attributes;
}

void TextDocumentViewController::giveShownFont(platform::AttributedString& text) const
{
    // Text that names no font is drawn in the view's; saved without one,
    // other programs would show it in a font of their own. Text that names a
    // family but no size keeps RTF's own default size, as the file it came
    // from meant it.
    const platform::TextAttributes shown = shownFont();
    text.modifyAttributes(0, text.length(), [&shown](platform::TextAttributes& attributes) {
        if (attributes.fontFamily.isEmpty() && attributes.fontSize <= 0) {
            attributes.fontFamily = shown.fontFamily;
            attributes.fontSize = shown.fontSize;
        }
    });
}

// Keyboard

void TextDocumentViewController::registerForKeyboardNotifications()
{
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, platform::TextView::keyboardDidShowNotification, nullptr,
        [this](const platform::Notification& notification) { keyboardWasShown(notification); });
    center.addObserver(this, platform::TextView::keyboardWillShowNotification, nullptr,
        [this](const platform::Notification& notification) { keyboardWillShow(notification); });
    center.addObserver(this, platform::TextView::keyboardWillHideNotification, nullptr,
        [this](const platform::Notification& notification) { keyboardWillBeHidden(notification); });
}

namespace {
int keyboardHeight(const platform::Notification& notification)
{
    return notification.userInfo.value(platform::TextView::keyboardFrameBeginUserInfoKey).toRect().height();
}
} // namespace

void TextDocumentViewController::placePalettes(int y)
{
    QRect frame = m_foregroundColorPaletteView->geometry();
    frame.moveTop(y);
    platform::Animation::moveTo(
        m_foregroundColorPaletteView, frame, kKeyboardAnimationMs, {}, QEasingCurve::OutQuad);
    platform::Animation::moveTo(
        m_backgroundColorPaletteView, frame, kKeyboardAnimationMs, {}, QEasingCurve::OutQuad);
}

void TextDocumentViewController::keyboardWillShow(const platform::Notification& notification)
{
    placePalettes(view()->height() - kPaletteAboveKeyboard - keyboardHeight(notification));
}

void TextDocumentViewController::keyboardWasShown(const platform::Notification& notification)
{
    const int keyboard = keyboardHeight(notification);
    const QRect visible(0, 0, view()->width(), view()->height() - keyboard);
    m_textView->setGeometry(visible);
    if (!visible.contains(m_textView->geometry().topLeft()))
        m_textView->scrollRangeToVisible(m_textView->selectedRangeLocation(), 0);
}

void TextDocumentViewController::keyboardWillBeHidden(const platform::Notification&)
{
    m_textView->setGeometry(0, 0, view()->width(), view()->height());
    placePalettes(view()->height() - kPaletteAboveBottom);
}

void TextDocumentViewController::hideClicked(TextFormattingToolbar*)
{
    navigationItem()->setRightBarButtonItem(nullptr, true);
    m_textView->resignFirstResponder();
}

// Text view

bool TextDocumentViewController::textViewShouldBeginEditing(platform::TextView*)
{
    return true;
}

void TextDocumentViewController::textViewDidChange(platform::TextView*)
{
    // A plain text goes into the document at each key as a copy of the
    // view's buffer, which shares its characters. A long rich text is copied
    // into the document only when the edits are stored (copying megabytes at
    // every key would hold the window up).
    const std::shared_ptr<TextDocument> text = textDocument();
    if (text && !isRichMode())
        text->setText(m_textView->plainText());
    else if (text && m_textView->length() <= kTextCopiedAtEachKey)
        text->setText(m_textView->text());
    const int position = m_textView->selectedRangeLocation() + m_textView->selectedRangeLength();
    if (position > 0)
        m_textView->scrollRangeToVisible(position - 1, 1);
}

void TextDocumentViewController::textViewDidChangeSelection(platform::TextView*)
{
    for (ColorPaletteView* palette : {m_foregroundColorPaletteView, m_backgroundColorPaletteView}) {
        palette->setSelectedSegmentIndex(-1);
        palette->hide();
    }
}

// Back menu, saving and leaving

void TextDocumentViewController::startActivity()
{
    m_activityIndicator->startAnimating();
    m_activityIndicator->raise();
}

void TextDocumentViewController::stopActivity()
{
    m_activityIndicator->stopAnimating();
}

void TextDocumentViewController::menuWillDismiss()
{
    m_textView->resignFirstResponder();
}

void TextDocumentViewController::saveClicked()
{
    if (m_activityIndicator->isAnimating() || !textDocument())
        return;
    updateTextDocument();
    startActivity();
    save();
}

bool TextDocumentViewController::storeEditsForSave()
{
    // As the menu's Save: the view's text goes into the document, unless an
    // ".rtf" would lose its pictures.
    if (m_activityIndicator->isAnimating() || !textDocument())
        return false;
    updateTextDocument();
    if (!attachmentsNeedRtfd())
        return true;
    offerRtfd();
    return false;
}

void TextDocumentViewController::saveKeyPressed()
{
    const std::shared_ptr<TextDocument> document = textDocument();
    if (!document) {
        saveInPlace();
        return;
    }
    if (m_savingInBackground) {
        m_saveAgain = true;
        return;
    }
    const bool rich = document->isRichText();
    if (rich && m_textView->length() <= kRichTextSavedAtOnce) {
        saveInPlace();
        return;
    }
    if (!rich) {
        if (storeEditsForSave() && document->hasUnsavedChanges())
            writeInBackground(document);
        return;
    }
    if (m_activityIndicator->isAnimating())
        return;
    // A long rich text goes into the document a piece at a time, then is
    // written as a plain one is.
    storeRichEditsInPieces([this, document] {
        if (textDocument() != document)
            return;
        if (attachmentsNeedRtfd()) {
            offerRtfd();
            return;
        }
        if (document->hasUnsavedChanges())
            writeInBackground(document);
    });
}

void TextDocumentViewController::storeRichEditsInPieces(std::function<void()> then)
{
    const std::shared_ptr<TextDocument> text = textDocument();
    if (!text || !viewHasEdits() || !text->attributedText()) {
        then();
        return;
    }
    // The view only shows meanwhile, so that the blocks copied stay as they
    // are, and the spinner turns.
    m_textView->setReadOnly(true);
    startActivity();
    struct Copy
    {
        QTextDocument* shown;
        QTextBlock next;
        platform::AttributedString made;
        int load;
        std::function<void()> then;
        // The runs of the rest kept apart appended so far.
        qsizetype restRuns = 0;
    };
    auto copy = std::make_shared<Copy>(
        Copy {m_textView->document(), m_textView->document()->begin(), {}, m_plainTextLoad, std::move(then)});
    // Room for about what the text held when read (a long list of runs moved
    // to grow would hold one piece up for long).
    const std::optional<platform::AttributedString> read = text->attributedText();
    copy->made.reserve(
        m_textView->length() * 9 / 8 + m_restNotInView.length(), int(read->runs().size()) * 9 / 8 + 64);
    auto piece = std::make_shared<std::function<void()>>();
    *piece = [this, copy, weakPiece = std::weak_ptr<std::function<void()>>(piece)] {
        // Another text came into the view meanwhile: it is its own.
        if (m_plainTextLoad != copy->load || m_textView->document() != copy->shown) {
            stopActivity();
            return;
        }
        QElapsedTimer timer;
        timer.start();
        const auto goOn = [&timer] { return timer.nsecsElapsed() < kPiecesNs; };
        if (copy->next.isValid())
            copy->next = platform::AttributedString::appendFromTextDocument(
                *copy->shown, copy->next, copy->made, goOn);
        // Then the rest kept apart, as long as it may be.
        const QList<platform::AttributedString::Run>& restRuns = m_restNotInView.runs();
        while (!copy->next.isValid() && copy->restRuns < restRuns.size() && goOn()) {
            for (const qsizetype end = qMin(copy->restRuns + 256, restRuns.size()); copy->restRuns < end;
                 ++copy->restRuns) {
                const platform::AttributedString::Run& run = restRuns[copy->restRuns];
                copy->made.append(m_restNotInView.string().mid(run.start, run.length), run.attributes);
            }
        }
        if ((copy->next.isValid() || copy->restRuns < restRuns.size()) && textDocument()) {
            if (const std::shared_ptr<std::function<void()>> again = weakPiece.lock())
                QTimer::singleShot(0, this, [again] { (*again)(); });
            return;
        }
        const std::shared_ptr<TextDocument> text = textDocument();
        if (!text) {
            stopActivity();
            return;
        }
        giveShownFont(copy->made);
        text->setAttributedText(copy->made);
        text->updateChangeCount(platform::PlatformDocument::ChangeKind::Done);
        m_viewStored = true;
        ++*m_storedEdits;
        m_textView->setReadOnly(m_readOnlyWhenLoaded);
        stopActivity();
        copy->then();
    };
    // The pieces hold one another until the last one has run.
    QTimer::singleShot(0, this, [piece] { (*piece)(); });
}

void TextDocumentViewController::writeInBackground(const std::shared_ptr<TextDocument>& document)
{
    // A long text takes a while to write: the window goes on meanwhile.
    // The spinner holds the back menu and its Save until it is written;
    // typing goes on in the view and is stored by the next save, and a close
    // for quitting waits behind this save on the queue.
    startActivity();
    m_savingInBackground = true;
    QPointer<TextDocumentViewController> self(this);
    // The application is the context: a failed save is told also once the screen is gone.
    platform::runThenOnMain(
        Context::iCloudQueue(), QCoreApplication::instance(),
        [document, stored = m_storedEdits] {
            platform::Error error;
            const quint64 before = *stored;
            const bool saved = document->save(
                document->fileURL(), platform::PlatformDocument::SaveOperation::ForOverwriting, &error);
            // Edits stored while it wrote (a close for quitting) may not be in
            // the file: the document stays unsaved for what comes next.
            if (saved && *stored != before)
                document->updateChangeCount(platform::PlatformDocument::ChangeKind::Done);
            return std::pair(saved, error);
        },
        [self, document](const std::pair<bool, platform::Error>& outcome) {
            const auto& [saved, error] = outcome;
            if (!self) {
                if (!saved)
                    showSaveFailedMessage(document->localizedName(), error);
                return;
            }
            self->stopActivity();
            self->m_savingInBackground = false;
            if (!saved) {
                self->m_saveAgain = false;
                self->showSaveFailure(error, [self] {
                    if (self)
                        self->saveKeyPressed();
                });
            } else if (std::exchange(self->m_saveAgain, false)) {
                self->saveKeyPressed();
            }
        });
}

void TextDocumentViewController::backClicked()
{
    if (m_activityIndicator->isAnimating())
        return;
    updateTextDocument();
    const std::shared_ptr<TextDocument> text = textDocument();
    if (!text)
        return;

    struct Entry
    {
        QString title;
        std::function<void()> action;
    };
    QList<Entry> entries = {
        {QStringLiteral("Save"),
            [this] {
                startActivity();
                save();
            }},
        {QStringLiteral("Save As"), [this] { saveAs(); }},
        {text->isRichText() ? QStringLiteral("Make Plain Text") : QStringLiteral("Make Rich Text"),
            [this] {
                startActivity();
                makeRichTextClicked();
            }},
        {QStringLiteral("Discard"),
            [this] {
                startActivity();
                discard();
            }},
    };
    QStringList titles;
    for (const Entry& entry : entries)
        titles.append(Localization::localizedString(entry.title));
    auto* sheet = new platform::ActionSheet(QStringLiteral("%1").arg(text->localizedName()), nullptr,
        Localization::localizedString(QStringLiteral("Cancel")), QString(), titles, this);
    sheet->setTag(0);
    QPointer<TextDocumentViewController> self(this);
    connect(sheet, &platform::ButtonChoice::clicked, this, [self, entries](int index) {
        if (!self)
            return;
        // Cancel is the last index, past the entries: the text takes the
        // keys again, as before the menu.
        if (index < 0 || index >= entries.size()) {
            self->m_textView->becomeFirstResponder();
            return;
        }
        self->menuWillDismiss();
        entries[index].action();
    });
    sheet->showInView(view());
}

void TextDocumentViewController::save()
{
    stopActivity();
    if (attachmentsNeedRtfd()) {
        offerRtfd();
        return;
    }
    if (warnOfPartsNotKept())
        return;
    DocumentViewController::save();
}

bool TextDocumentViewController::warnOfPartsNotKept()
{
    const std::shared_ptr<TextDocument> text = textDocument();
    if (m_partsNotKeptAccepted || !text || !text->isRichText() || !text->holdsPartsNotKept())
        return false;
    auto* alert = new platform::AlertView(Localization::localizedString(QStringLiteral("Parts Not Kept")),
        Localization::localizedString(QStringLiteral("“%1” holds tables and notes this editor cannot keep; "
                                                     "saving turns them into plain paragraphs."))
            .arg(text->localizedName()),
        nullptr, Localization::localizedString(QStringLiteral("Cancel")),
        {Localization::localizedString(QStringLiteral("Save As…")),
            Localization::localizedString(QStringLiteral("Save"))},
        this);
    QPointer<TextDocumentViewController> self(this);
    connect(alert, &platform::ButtonChoice::clicked, this, [self](int index) {
        if (!self || index <= 0)
            return;
        self->m_partsNotKeptAccepted = true;
        if (index == 1)
            self->saveAs();
        else
            self->save();
    });
    alert->show();
    return true;
}

bool TextDocumentViewController::storeEdits()
{
    // A view the user has not touched has nothing to store, so a text that
    // was only read is not written back.
    if (!viewHasEdits())
        return true;
    updateTextDocument();
    if (attachmentsNeedRtfd()) {
        offerRtfd();
        return false;
    }
    return !warnOfPartsNotKept();
}

bool TextDocumentViewController::attachmentsNeedRtfd() const
{
    const std::shared_ptr<TextDocument> text = textDocument();
    return text && text->isRichText()
        && QFileInfo(text->localizedName()).suffix().toLower() == QLatin1String("rtf")
        && text->containsAttachments();
}

void TextDocumentViewController::offerRtfd()
{
    auto* alert = new platform::AlertView(
        Localization::localizedString(QStringLiteral("Document Attachments")),
        Localization::localizedString(QStringLiteral("This document contains images or attachments. You must "
                                                     "save as .rtfd to retain attachments. Alternatively, "
                                                     "remove attachments before saving as .rtf.")),
        nullptr, Localization::localizedString(QStringLiteral("Cancel")),
        {Localization::localizedString(QStringLiteral("Save As"))}, this);
    QPointer<TextDocumentViewController> self(this);
    connect(alert, &platform::ButtonChoice::clicked, this, [self](int index) {
        if (self && index == 1)
            self->saveAsRtfd();
    });
    alert->show();
}

void TextDocumentViewController::saveAsRtfd()
{
    if (FilePropertyViewController* screen = saveAs())
        screen->setPreferredFileExtension(QStringLiteral("rtfd"));
}

// Converting between plain and rich text

void TextDocumentViewController::makeRichTextClicked()
{
    updateTextDocument();
    const std::shared_ptr<TextDocument> old = textDocument();
    if (!old) {
        stopActivity();
        return;
    }
    const bool toRich = !old->isRichText();
    // Plain text made rich is written in the font it is shown in.
    QPointer<TextDocumentViewController> self(this);
    Context::iCloudQueue().async([self, old, toRich, factory = m_documentFactory, font = shownFont()] {
        convert(self, old, toRich, font, factory);
    });
    updateTitle();
    updateTextView();
}

void TextDocumentViewController::convert(QPointer<TextDocumentViewController> self,
    const std::shared_ptr<TextDocument>& old, bool toRich, const platform::TextAttributes& richFont,
    const DocumentFactory& factory)
{
    // Hand-backs from the middle of the conversion's queued work.
    auto fail = [self](const char* title) {
        qCWarning(lcDocument) << "conversion stopped:" << title;
        platform::dispatchAsyncMain(
            self, [self, title = QString::fromLatin1(title)] { self->showConversionAlert(title); });
    };
    // Closing writes the document (a rich one also takes its plain text
    // from its rich text).
    if (!old->close()) {
        fail("Error saving changes.");
        return;
    }
    const QString oldPath = old->filePath();
    const QString baseName = QFileInfo(old->localizedName()).completeBaseName();
    platform::AttributedString rich;
    QString plain;
    if (toRich) {
        rich = platform::AttributedString(old->text(), richFont);
    } else {
        // The rich text itself, whole: the plain text a rich document keeps
        // is only its companion's, and not every close refreshes it.
        const std::optional<platform::AttributedString> attributed = old->attributedText();
        if (!attributed) {
            fail("Error saving changes.");
            return;
        }
        plain = attributed->string();
        // Attachments have no place in plain text.
        plain.remove(platform::AttributedString::attachmentCharacter);
    }
    const QString newPath
        = Directory::uniqueFilePathLike(platform::Paths::join(platform::Paths::deletingLastComponent(oldPath),
            baseName + (toRich ? QStringLiteral(".rtf") : QStringLiteral(".txt"))));
    const QUrl newUrl = QUrl::fromLocalFile(newPath);
    const std::shared_ptr<TextDocument> created = factory(newUrl);
    // Made with its text, under a hidden name until whole: a conversion cut
    // short never leaves an empty document under the new name.
    if (toRich)
        created->setAttributedText(rich);
    else
        created->setText(plain);
    platform::Error error;
    if (!created->save(newUrl, platform::PlatformDocument::SaveOperation::ForCreatingNew, &error)) {
        qCWarning(lcDocument).noquote() << "new document not created:" << error.description;
        // Its text not written (a full disk) is told as a save that failed;
        // a name taken meanwhile, or a document that could not be made, as
        // the making.
        const bool textNotWritten = !platform::FileManager::fileExists(newPath)
            && error.is(platform::PlatformDocument::WriteFailed);
        fail(textNotWritten
                ? "Error saving new document."
                : "Error creating new document. Please ensure document with same name doesn't exist.");
        return;
    }
    // The old file goes only once the new one reads back with the text.
    if (!created->close() || !holdsText(newUrl, toRich ? rich.string() : plain)) {
        for (const QString& companion : created->ownCompanionPaths())
            platform::FileManager::removeItem(companion);
        platform::FileManager::removeItem(newPath);
        fail("Error saving new document.");
        return;
    }
    // Its hidden companions go with it.
    const QStringList newCompanions = Document::companionPaths(newPath);
    for (const QString& companion : Document::companionPaths(oldPath)) {
        if (!newCompanions.contains(companion))
            platform::FileManager::removeItem(companion);
    }
    platform::FileManager::removeItem(oldPath);
    qCInfo(lcDocument).noquote() << "converted" << QFileInfo(oldPath).fileName() << "to"
                                 << QFileInfo(newPath).fileName();
    platform::dispatchAsyncMain(self, [self, newUrl] { self->documentUrlChangedTo(newUrl, {}); });
}

bool TextDocumentViewController::holdsText(const QUrl& url, const QString& text)
{
    TextDocument written(url);
    if (!written.open())
        return false;
    if (!written.isRichText())
        return written.text() == text;
    const std::optional<platform::AttributedString> rich = written.attributedText();
    return rich && rich->string() == text;
}

void TextDocumentViewController::showConversionAlert(const QString& title)
{
    stopActivity();
    auto* alert = new platform::AlertView(
        title, QString(), nullptr, Localization::localizedString(QStringLiteral("Ok")), {}, this);
    alert->show();
}

void TextDocumentViewController::documentUrlChangedTo(
    const QUrl& url, std::function<void(bool success)> completion)
{
    const std::shared_ptr<TextDocument> reopened = m_documentFactory(url);
    platform::runThenOnMain(
        Context::iCloudQueue(), this, [reopened] { return reopened->open(); },
        [this, reopened, completion = std::move(completion)](bool opened) {
            if (!opened) {
                qCWarning(lcDocument) << "the document could not be reopened";
                stopActivity();
                auto* alert = new platform::AlertView(QStringLiteral("Error reopening document."), QString(),
                    nullptr, Localization::localizedString(QStringLiteral("Ok")), {}, this);
                alert->show();
                return;
            }
            setDocument(reopened);
            Context::current()->setDocument(reopened);
            stopActivity();
            refresh(); // the text view, title and insets
            if (completion)
                completion(true);
        });
}

// Formatting

QTextCharFormat TextDocumentViewController::formatAtSelection() const
{
    // The format of the selection's first character (plain text has none).
    if (!m_textView->document())
        return QTextCharFormat();
    QTextCursor cursor(m_textView->document());
    cursor.setPosition(m_textView->selectedRangeLocation() + 1);
    return cursor.charFormat();
}

std::optional<QFont> TextDocumentViewController::getCurrentFont() const
{
    // Characters take the view's font where they name none, as shown.
    const QFont viewFont = m_textView->font();
    if (m_textView->selectedRangeLength() > 0)
        return formatAtSelection().font().resolve(viewFont);
    if (m_textView->isFirstResponder())
        return m_textView->currentCharFormat().font().resolve(viewFont);
    return viewFont;
}

bool TextDocumentViewController::isFontBold(const QString& fontName)
{
    return contains(fontName, {"bold", "black"});
}

bool TextDocumentViewController::isFontItalic(const QString& fontName)
{
    return contains(fontName, {"italic", "oblique"});
}

QString TextDocumentViewController::fontName(const std::optional<QFont>& font)
{
    if (!font)
        return QString();
    const QString family = font->family();
    const bool bold = font->weight() >= QFont::DemiBold;
    const bool italic = font->italic();
    // The first face of the family that looks as the font does.
    for (const QString& style : QFontDatabase::styles(family)) {
        const QString name = family + QLatin1Char(' ') + style;
        if (isFontBold(name) == bold && isFontItalic(name) == italic)
            return name;
    }
    // A face the family lacks, drawn slanted or emboldened.
    return family + (bold ? QStringLiteral(" Bold") : QString())
        + (italic ? QStringLiteral(" Italic") : QString());
}

QString TextDocumentViewController::getFontFamily(const std::optional<QFont>& font)
{
    if (!font)
        return QString();
    const QStringList families = installedFamilies();
    const QString family = font->family();
    for (const QString& installed : families) {
        if (installed.compare(family, Qt::CaseInsensitive) == 0)
            return installed;
    }
    QString keyWord = family;
    keyWord.remove(QLatin1Char('.'));
    keyWord = keyWord.section(QLatin1Char(' '), 0, 0);
    if (keyWord.isEmpty())
        return QString();
    for (const QString& installed : families) {
        if (installed.contains(keyWord, Qt::CaseInsensitive))
            return installed;
    }
    return QString();
}

std::optional<QFont> TextDocumentViewController::fontWithFamily(
    const QString& family, qreal size, bool bold, bool italic)
{
    if (family.isEmpty())
        return std::nullopt;
    // Of the faces named as asked, the one nearest the regular or the bold
    // weight: a family lists its light faces too, and maybe first.
    const int wanted = bold ? QFont::Bold : QFont::Normal;
    QString chosen;
    int distance = std::numeric_limits<int>::max();
    for (const QString& style : QFontDatabase::styles(family)) {
        const QString name = family + QLatin1Char(' ') + style;
        if (isFontBold(name) != bold || isFontItalic(name) != italic)
            continue;
        // A narrowed or widened face only where the family has no other.
        const bool reshaped = contains(style, {"condensed", "narrow", "expanded", "wide"});
        const int off = std::abs(QFontDatabase::weight(family, style) - wanted) + (reshaped ? 1000 : 0);
        if (off < distance) {
            distance = off;
            chosen = style;
        }
    }
    if (chosen.isNull())
        return std::nullopt;
    QFont font = QFontDatabase::font(family, chosen, qMax(1, qRound(size)));
    font.setPointSizeF(size > 0 ? size : font.pointSizeF());
    return font;
}

void TextDocumentViewController::applyCharFormat(const QTextCharFormat& format, bool typingAlone)
{
    // Plain text has no attributes; a text still being set up takes none yet.
    if (!m_textView->document() || m_textView->isReadOnly())
        return;
    const int location = m_textView->selectedRangeLocation();
    const int length = m_textView->selectedRangeLength();
    if (length > 0) {
        QTextCursor cursor(m_textView->document());
        cursor.setPosition(location);
        cursor.setPosition(location + length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
        m_textView->setSelectedRange(location, length);
        return;
    }
    if (typingAlone && !m_textView->isFirstResponder()) {
        m_textView->setCurrentCharFormat(format);
        return;
    }
    m_textView->mergeCurrentCharFormat(format);
}

void TextDocumentViewController::toggleCharFormat(const std::function<bool(const QTextCharFormat&)>& has,
    const std::function<void(QTextCharFormat&, bool)>& set)
{
    // As word processors do: on when any part lacks it, off when all has it;
    // only that property changes, every run keeps the rest of its format.
    bool all = true;
    const int location = m_textView->selectedRangeLocation();
    const int length = m_textView->selectedRangeLength();
    if (length > 0 && m_textView->document()) {
        const int end = location + length;
        for (QTextBlock block = m_textView->document()->findBlock(location); block.isValid() && all;
             block = block.next()) {
            if (block.position() >= end)
                break;
            for (auto it = block.begin(); !it.atEnd() && all; ++it) {
                const QTextFragment fragment = it.fragment();
                if (fragment.position() < end && fragment.position() + fragment.length() > location)
                    all = has(fragment.charFormat());
            }
        }
    } else {
        all = m_textView->isFirstResponder() && has(m_textView->currentCharFormat());
    }
    QTextCharFormat format;
    set(format, !all);
    applyCharFormat(format, true);
}

void TextDocumentViewController::boldClicked(platform::BarButtonItem*)
{
    toggleCharFormat([](const QTextCharFormat& format) { return format.fontWeight() >= QFont::DemiBold; },
        [](QTextCharFormat& format, bool on) { format.setFontWeight(on ? QFont::Bold : QFont::Normal); });
}

void TextDocumentViewController::italicClicked(platform::BarButtonItem*)
{
    toggleCharFormat([](const QTextCharFormat& format) { return format.fontItalic(); },
        [](QTextCharFormat& format, bool on) { format.setFontItalic(on); });
}

void TextDocumentViewController::underlineClicked(platform::BarButtonItem*)
{
    toggleCharFormat([](const QTextCharFormat& format) { return format.fontUnderline(); },
        [](QTextCharFormat& format, bool on) { format.setFontUnderline(on); });
}

void TextDocumentViewController::alignClicked(platform::BarButtonItem* item)
{
    Qt::Alignment current = Qt::AlignLeft;
    const bool hasSelection = m_textView->selectedRangeLength() > 0;
    if (hasSelection || m_textView->isFirstResponder()) {
        QTextCursor cursor(m_textView->document());
        cursor.setPosition(m_textView->selectedRangeLocation());
        current = cursor.blockFormat().alignment();
    }
    const Qt::Alignment horizontal = current & Qt::AlignHorizontal_Mask;
    Qt::Alignment next = Qt::AlignLeft | Qt::AlignAbsolute;
    const char* image = "alignTextLeft";
    if (horizontal & Qt::AlignHCenter) {
        next = Qt::AlignJustify;
        image = "justify";
    } else if (horizontal & Qt::AlignJustify) {
        next = Qt::AlignLeft | Qt::AlignAbsolute;
        image = "alignTextLeft";
    } else if (horizontal & Qt::AlignRight) {
        next = Qt::AlignHCenter;
        image = "alignTextCenter";
    } else {
        // Left, natural or none.
        next = Qt::AlignRight | Qt::AlignAbsolute;
        image = "alignTextRight";
    }
    if (item)
        item->setImage(platform::Image::icon(QLatin1String(image)));
    if (!m_textView->document() || m_textView->isReadOnly())
        return;
    // Alignment belongs to whole paragraphs: those of the selection, or the
    // one being typed in.
    // A long paragraph shown as several blocks is aligned in all of them.
    const auto continues = [](const QTextBlock& block) {
        return block.blockFormat().boolProperty(platform::AttributedString::continuesParagraphProperty);
    };
    QTextDocument* document = m_textView->document();
    QTextBlock first = document->findBlock(m_textView->selectedRangeLocation());
    while (continues(first) && first.previous().isValid())
        first = first.previous();
    QTextBlock last
        = document->findBlock(m_textView->selectedRangeLocation() + m_textView->selectedRangeLength());
    while (last.next().isValid() && continues(last.next()))
        last = last.next();
    QTextCursor cursor(document);
    cursor.setPosition(first.position());
    cursor.setPosition(last.position(), QTextCursor::KeepAnchor);
    QTextBlockFormat format;
    format.setAlignment(next);
    cursor.mergeBlockFormat(format);
}

void TextDocumentViewController::foregroundClicked(platform::BarButtonItem*)
{
    m_foregroundColorPaletteView->setVisible(!m_foregroundColorPaletteView->isVisible());
    m_foregroundColorPaletteView->raise();
    m_backgroundColorPaletteView->hide();
}

void TextDocumentViewController::backgroundClicked(platform::BarButtonItem*)
{
    m_foregroundColorPaletteView->hide();
    m_backgroundColorPaletteView->setVisible(!m_backgroundColorPaletteView->isVisible());
    m_backgroundColorPaletteView->raise();
}

void TextDocumentViewController::foregroundColorChanged(const QColor& color)
{
    QTextCharFormat format;
    format.setForeground(color);
    applyCharFormat(format, false);
}

void TextDocumentViewController::backgroundColorChanged(const QColor& color)
{
    QTextCharFormat format;
    format.setBackground(color);
    applyCharFormat(format, false);
}

// Font picker

void TextDocumentViewController::fontClicked(platform::BarButtonItem* item)
{
    if (!m_fontActionSheet) {
        m_fontActionSheet = new platform::PopupSheet(QStringLiteral("\n\n\n\n\n\n\n\n\n\n"),
            Localization::localizedString(QStringLiteral("Done")), view()->window());
        m_fontActionSheet->setTag(kFontSheetTag);
        m_fontPickerView = new platform::PickerView;
        // Both columns whole, the family names uncut; the picker's columns
        // stand 4 apart.
        m_fontPickerView->setFixedSize(
            familyColumnWidth() + 4 + kPickerSizeWidth, platform::Device::isPhone() ? 210 : 200);
        m_fontPickerView->setShowsSelectionIndicator(true);
        m_fontPickerView->setDataSource(this);
        m_fontPickerView->setDelegate(this);
        m_fontActionSheet->setContentView(m_fontPickerView);
        // The chosen font is for what is typed next: the keys go back to the text.
        connect(m_fontActionSheet, &platform::PopupSheet::dismissed, this,
            [this] { m_textView->becomeFirstResponder(); });
    }
    const std::optional<QFont> current = getCurrentFont();
    const int familyRow = installedFamilies().indexOf(getFontFamily(current));
    if (familyRow >= 0)
        m_fontPickerView->selectRow(familyRow, 0);
    const int sizeRow = int(current ? current->pointSizeF() : 0) - kSmallestPickerSize;
    if (sizeRow >= 0 && sizeRow < kPickerSizeRows)
        m_fontPickerView->selectRow(sizeRow, 1);
    if (platform::Device::isPad())
        m_fontActionSheet->showFromBarButtonItem(item);
    else
        m_fontActionSheet->showInView(view());
}

int TextDocumentViewController::numberOfComponentsInPickerView(platform::PickerView*)
{
    return 2;
}

int TextDocumentViewController::pickerViewNumberOfRowsInComponent(platform::PickerView*, int component)
{
    return component == 0 ? int(installedFamilies().size()) : kPickerSizeRows;
}

QString TextDocumentViewController::pickerViewTitleForRow(platform::PickerView*, int row, int component)
{
    if (component == 0)
        return installedFamilies().value(row);
    return QStringLiteral("%1").arg(row + kSmallestPickerSize);
}

std::optional<platform::PickerViewDelegate::AttributedTitle>
TextDocumentViewController::pickerViewAttributedTitleForRow(
    platform::PickerView* pickerView, int row, int component)
{
    AttributedTitle title {pickerViewTitleForRow(pickerView, row, component), std::nullopt};
    if (component == 0)
        title.font = familyTitleFont(title.text);
    return title;
}

std::optional<QFont> TextDocumentViewController::familyTitleFont(const QString& family)
{
    // A family that draws no Latin letters (symbols, other scripts) would
    // show its name as pictures: it is named in the picker's own font.
    if (!QFontDatabase::writingSystems(family).contains(QFontDatabase::Latin)) {
        QFont plain;
        plain.setPointSizeF(kPickerTitlePointSize);
        return plain;
    }
    return fontWithFamily(family, kPickerTitlePointSize, false, false);
}

int TextDocumentViewController::familyColumnWidth()
{
    static const int width = [] {
        int widest = 0;
        QFont plain;
        plain.setPointSizeF(kPickerTitlePointSize);
        for (const QString& family : installedFamilies()) {
            const QFont font = familyTitleFont(family).value_or(plain);
            widest = std::max(widest, QFontMetrics(font).horizontalAdvance(family));
        }
        return std::max(kPickerFamilyWidth, widest + kPickerColumnPadding);
    }();
    return width;
}

int TextDocumentViewController::pickerViewWidthForComponent(platform::PickerView*, int component)
{
    return component == 0 ? familyColumnWidth() : kPickerSizeWidth;
}

void TextDocumentViewController::pickerViewDidSelectRow(platform::PickerView*, int row, int component)
{
    // Only what is picked changes, run by run: a size keeps each run's
    // family and face, a family each run's size, boldness and slant. A run
    // whose boldness and slant the family has no face for keeps its font.
    const QFont viewFont = m_textView->font();
    const QString family = component == 0 ? installedFamilies().value(row) : QString();
    if (component == 0 && family.isEmpty())
        return;
    mergeEachRun([&](const QTextCharFormat& format) -> std::optional<QTextCharFormat> {
        QTextCharFormat change;
        if (component == 1) {
            change.setFontPointSize(row + kSmallestPickerSize);
            return change;
        }
        const QFont font = format.font().resolve(viewFont);
        const QString name = fontName(font);
        if (!fontWithFamily(family, font.pointSizeF(), isFontBold(name), isFontItalic(name)))
            return std::nullopt;
        change.setFontFamilies(QStringList {family});
        return change;
    });
}

void TextDocumentViewController::mergeEachRun(
    const std::function<std::optional<QTextCharFormat>(const QTextCharFormat&)>& change)
{
    // Plain text has no attributes; a text still being set up takes none yet.
    if (!m_textView->document() || m_textView->isReadOnly())
        return;
    const int location = m_textView->selectedRangeLocation();
    const int length = m_textView->selectedRangeLength();
    if (length == 0) {
        if (const std::optional<QTextCharFormat> merged = change(m_textView->currentCharFormat()))
            m_textView->mergeCurrentCharFormat(*merged);
        return;
    }
    // The runs are found first and changed after: a change may join runs.
    const int end = location + length;
    struct Piece
    {
        int from;
        int to;
        QTextCharFormat format;
    };
    QList<Piece> pieces;
    for (QTextBlock block = m_textView->document()->findBlock(location);
         block.isValid() && block.position() < end; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = std::max(location, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from >= to)
                continue;
            if (std::optional<QTextCharFormat> merged = change(fragment.charFormat()))
                pieces.append({from, to, *merged});
        }
    }
    QTextCursor cursor(m_textView->document());
    cursor.beginEditBlock();
    for (const Piece& piece : std::as_const(pieces)) {
        cursor.setPosition(piece.from);
        cursor.setPosition(piece.to, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(piece.format);
    }
    cursor.endEditBlock();
    m_textView->setSelectedRange(location, length);
}
