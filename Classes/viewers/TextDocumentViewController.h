#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <QFont>
#include <QPointer>
#include <QTextCursor>
#include <QVariant>

#include "core_ui/DocumentViewController.h"
#include "text/AttributedString.h"
#include "ui/PickerView.h"
#include "ui/PopupSheet.h"
#include "ui/TextView.h"

class QTextBlock;
class QTextDocument;

class ColorPaletteView;
class TextDocument;
class TextFormattingToolbar;
class QTextCharFormat;
namespace platform {
class ActivityIndicatorView;
class BarButtonItem;
struct Notification;
} // namespace platform

// The text editor screen: a plain (".txt") or rich (".rtf", ".rtfd", ".rta")
// text document in a text view, with a formatting toolbar along the bottom
// and another one above the keyboard (on the desktop: in the bottom bar's
// place while the text view has the keyboard focus), text and highlight
// colour palettes and a font picker; a back menu to save, save as, convert
// between plain and rich text, or discard.
//
// Formatting reaches the selected text, or with no selection the text typed
// next ("typing attributes"). A font is named by its face: its family plus
// its style name ("Liberation Sans Bold Italic"); bold and italic are told
// from that name.
class TextDocumentViewController : public DocumentViewController,
                                   public platform::TextViewDelegate,
                                   public platform::PickerViewDataSource,
                                   public platform::PickerViewDelegate
{
    Q_OBJECT
public:
    explicit TextDocumentViewController(std::shared_ptr<Document> document, QObject* parent = nullptr);
    // The editor leaves the editing context to a fresh one.
    ~TextDocumentViewController() override;

    std::shared_ptr<TextDocument> textDocument() const;
    // Makes the documents of converted and reopened files (on the document
    // queue); plain TextDocuments unless set otherwise.
    using DocumentFactory = std::function<std::shared_ptr<TextDocument>(const QUrl& url)>;
    void setTextDocumentFactory(DocumentFactory factory) { m_documentFactory = std::move(factory); }

    platform::TextView* textView() const { return m_textView; }
    TextFormattingToolbar* textFormattingToolbar() const { return m_textFormattingToolbar; }
    TextFormattingToolbar* keyboardToolbar() const { return m_keyboardToolbar; }
    ColorPaletteView* foregroundColorPaletteView() const { return m_foregroundColorPaletteView; }
    ColorPaletteView* backgroundColorPaletteView() const { return m_backgroundColorPaletteView; }
    platform::PopupSheet* fontActionSheet() const { return m_fontActionSheet; }
    platform::PickerView* fontPickerView() const { return m_fontPickerView; }
    platform::BarButtonItem* backButton() const { return m_backButton; }
    platform::ActivityIndicatorView* activityIndicator() const { return m_activityIndicator; }

    // Rich mode: the document is rich text (the view always holds it).
    bool isRichMode() const;

    void refresh();
    void updateTitle();
    void updateTextView();
    void updateTextViewContentInsets();
    // Copies the view into the document and marks it changed, unless the
    // view shows the text loaded, untouched.
    void updateTextDocument();

    // Save, unless an ".rtf" holds attachments: then an alert offers Save As.
    void save();
    // Save As proposing the extension "rtfd".
    void saveAsRtfd();
    // Writes the document as a new plain or rich file beside the old one,
    // deletes the old one and reopens the screen on the new one.
    void makeRichTextClicked();
    // Reopens on the document at `url`; on failure the screen keeps its
    // document and `completion` is not called.
    void documentUrlChangedTo(const QUrl& url, std::function<void(bool success)> completion) override;

    void backClicked();
    void saveClicked() override;
    void hideClicked(TextFormattingToolbar* toolbar);

    // Formatting.
    void boldClicked(platform::BarButtonItem* item);
    void italicClicked(platform::BarButtonItem* item);
    void underlineClicked(platform::BarButtonItem* item);
    void alignClicked(platform::BarButtonItem* item);
    void foregroundClicked(platform::BarButtonItem* item);
    void backgroundClicked(platform::BarButtonItem* item);
    void fontClicked(platform::BarButtonItem* item);
    void foregroundColorChanged(const QColor& color);
    void backgroundColorChanged(const QColor& color);

    // The font at the selection or the insertion point, or none.
    std::optional<QFont> getCurrentFont() const;
    static bool isFontBold(const QString& fontName);
    static bool isFontItalic(const QString& fontName);
    // A font's face name: its family and style name.
    static QString fontName(const std::optional<QFont>& font);
    // The installed family of a font: the family itself when installed, else
    // the first family holding the first word of its name.
    static QString getFontFamily(const std::optional<QFont>& font);
    // The font families the picker offers, in the platform's order.
    static QStringList installedFamilies();
    // The first face of the family of that boldness and slant, at `size`.
    static std::optional<QFont> fontWithFamily(const QString& family, qreal size, bool bold, bool italic);

    // TextViewDelegate
    bool textViewShouldBeginEditing(platform::TextView* textView) override;
    void textViewDidChange(platform::TextView* textView) override;
    void textViewDidChangeSelection(platform::TextView* textView) override;

    // The font picker: families, then sizes 9 to 79.
    int numberOfComponentsInPickerView(platform::PickerView* pickerView) override;
    int pickerViewNumberOfRowsInComponent(platform::PickerView* pickerView, int component) override;
    QString pickerViewTitleForRow(platform::PickerView* pickerView, int row, int component) override;
    std::optional<AttributedTitle> pickerViewAttributedTitleForRow(
        platform::PickerView* pickerView, int row, int component) override;
    int pickerViewWidthForComponent(platform::PickerView* pickerView, int component) override;
    // The font a family's name is shown in, in the font picker.
    static std::optional<QFont> familyTitleFont(const QString& family);
    // The family column's width: the longest name whole.
    static int familyColumnWidth();
    void pickerViewDidSelectRow(platform::PickerView* pickerView, int row, int component) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool storeEdits() override;
    bool storeEditsForSave() override;
    // A plain or long rich text is written on the document queue while the
    // window goes on; a short rich text is saved in place as by default.
    void saveKeyPressed() override;

private:
    // Copies the view's rich text into the document as updateTextDocument()
    // does, a few milliseconds at a time, the view read-only and the spinner
    // turning meanwhile; then calls `then` (at once when there is nothing
    // to copy; never when another text comes into the view meanwhile).
    void storeRichEditsInPieces(std::function<void()> then);
    // The font the view draws text that names none in.
    platform::TextAttributes shownFont() const;
    // The view was edited since loaded, or went into the document since.
    bool viewHasEdits() const;
    // Runs that name neither a family nor a size take the font the view
    // draws them in.
    void giveShownFont(platform::AttributedString& text) const;
    // Writes the document on the document queue, the spinner turning.
    void writeInBackground(const std::shared_ptr<TextDocument>& document);
    // An ".rtf" can't hold the attachments the text has.
    bool attachmentsNeedRtfd() const;
    // Says so, offering Save As ".rtfd".
    void offerRtfd();
    // Before the first Save of an RTF holding tables, notes, headers or
    // footers: says what saving does to them, offering Save As…, Save and
    // Cancel. True when the save is to wait for the answer.
    bool warnOfPartsNotKept();
    void buildViews();
    void registerForKeyboardNotifications();
    void keyboardWillShow(const platform::Notification& notification);
    void keyboardWasShown(const platform::Notification& notification);
    void keyboardWillBeHidden(const platform::Notification& notification);
    void placePalettes(int y);
    void wireToolbar(TextFormattingToolbar* toolbar);
    // An answer of a sheet that acts: the keyboard goes away first.
    void menuWillDismiss();
    // Applies a character attribute by the selection rule; `typingAlone`:
    // without selection and focus the typing attributes hold it alone.
    void applyCharFormat(const QTextCharFormat& format, bool typingAlone);
    QTextCharFormat formatAtSelection() const;
    // Merges into each run of the selection (or the typing attributes) the
    // change made from its own format; none leaves the run as it is.
    void mergeEachRun(const std::function<std::optional<QTextCharFormat>(const QTextCharFormat&)>& change);
    // Turns one character property on over the selection (or the typing
    // attributes) unless all of it has it already, then off.
    void toggleCharFormat(const std::function<bool(const QTextCharFormat&)>& has,
        const std::function<void(QTextCharFormat&, bool)>& set);
    // The conversion's steps after the back menu, on the document queue.
    // Plain text made rich takes `richFont`.
    static void convert(QPointer<TextDocumentViewController> self, const std::shared_ptr<TextDocument>& old,
        bool toRich, const platform::TextAttributes& richFont, const DocumentFactory& factory);
    // The file at `url` reads back as a text document holding `text`.
    static bool holdsText(const QUrl& url, const QString& text);
    void showConversionAlert(const QString& title);
    void startActivity();
    void stopActivity();
    // Plain text goes into the view whole; rich text too, unless long.
    void showPlainText(const QString& text);
    // The beginning of a text still being read, when it is; answers whether it was.
    bool showFirstPart(const std::shared_ptr<TextDocument>& text);
    // The read of a text shown by its beginning has ended.
    void wholeTextRead(bool opened);
    // Finds the lines of the whole text (on another thread when long), then shows it.
    void makeWholePlainText(const QString& text);
    void showWholePlainText(platform::PlainTextBuffer whole);
    void showRichText(const std::shared_ptr<TextDocument>& text);
    // Puts a long rich text, made on another thread with only its first
    // blocks visible, into the view in place of its first part; `rest`: the
    // paragraphs kept apart from the view.
    void showWholeRichText(QTextDocument* whole, platform::AttributedString rest);
    // Shows `document` in the text view in place of the one shown.
    void showTextDocument(QTextDocument* document);
    // Shows the next hidden blocks of a long rich text, for a few
    // milliseconds, while the reader is near the end of what is shown.
    void showMoreText();
    void stopShowingText();
    bool wantsMoreText() const;
    void showMoreTextIfWanted();
    // The first block of a long rich text not shown yet (invalid: none).
    QTextBlock firstHiddenBlock() const;
    // The insertion point and selection stay within the blocks shown.
    void keepSelectionInShownText();
    // What is typed in an empty paragraph without a format continues the
    // text before it.
    void continueFormatInEmptyParagraph();

    platform::TextView* m_textView = nullptr;
    TextFormattingToolbar* m_textFormattingToolbar = nullptr;
    TextFormattingToolbar* m_keyboardToolbar = nullptr;
    ColorPaletteView* m_foregroundColorPaletteView = nullptr;
    ColorPaletteView* m_backgroundColorPaletteView = nullptr;
    QPointer<platform::PopupSheet> m_fontActionSheet;
    QPointer<platform::PickerView> m_fontPickerView;
    platform::BarButtonItem* m_backButton = nullptr;
    platform::ActivityIndicatorView* m_activityIndicator = nullptr;
    DocumentFactory m_documentFactory;
    // The document the view was last loaded from (compared, never used).
    const Document* m_shownDocument = nullptr;
    // A long rich text is shown by its beginning at once, read-only, while
    // the whole of it is made on another thread; then the whole goes into
    // the view (edits and undo as in any text) with its blocks after the
    // first ones hidden, which are shown, a few at a time, as the reader
    // comes near the end of what is shown. Hidden blocks take no layout.
    bool m_partlyShown = false;
    bool m_partsNotKeptAccepted = false;
    bool m_readOnlyWhenLoaded = false;
    // While partly shown: at the first hidden block (it follows the edits),
    // and the characters shown at a time (sized to the time one piece takes).
    QTextCursor m_hiddenFrom;
    // The paragraphs of a text too long to be in the view whole, from the
    // break after the view's last one: kept unchanged and saved after it.
    platform::AttributedString m_restNotInView;
    int m_pieceLength = 0;
    bool m_moreTextAsked = false;
    // The view shows as much of a long text as it can: no more is shown.
    bool m_shownAsFarAsCan = false;
    // The height the last piece added for each of its characters.
    qreal m_heightPerCharacter = 0;
    // Counts the texts put into the view: a long text set up on another
    // thread is shown only when no other came since.
    int m_plainTextLoad = 0;
    // Counts the edits stored into the document, for a save on the document
    // queue to see whether more were stored while it wrote.
    std::shared_ptr<std::atomic<quint64>> m_storedEdits = std::make_shared<std::atomic<quint64>>(0);
    // A plain text is being written on the document queue; Ctrl+S pressed
    // meanwhile saves again once it is written.
    bool m_savingInBackground = false;
    // The view went into the document since its text was loaded.
    bool m_viewStored = false;
    bool m_saveAgain = false;
};
