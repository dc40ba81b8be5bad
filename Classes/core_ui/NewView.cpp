/*
 * Builds the "Create:" panel, with one button for each kItems entry in table order. Each click
 * goes to the handler set for that item with setClickedHandler. build adds the buttons, then fixes
 * the height at kHeight and lays them out. layoutSubviews redoes the grid of m_columns per row on
 * every layout, widening the buttons of a short last row. buttonClicked takes one choice per
 * fade-out.
 */
#include "NewView.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "PanelParts.h"
#include "core/DirectoryIcons.h"
#include "core/DocumentKinds.h"
#include "core/Localization.h"
#include "ui/Alpha.h"
#include "ui/Image.h"

using namespace platform;

namespace {

constexpr int kNewFadeMs = 300;
// A row step of 88 is the 80 px button plus an 8 px gap; the first row starts 35 px down, below
// the heading.
constexpr int kButtonHeight = 80;
constexpr int kRowStep = 88;
constexpr int kFirstRowY = 35;

struct ItemSpec
{
    NewView::Item item;
    const char* title;
    const char* icon;
};

// The order here is the order of the buttons in the grid; a null icon means the icon is looked up
// instead.
constexpr ItemSpec kItems[] = {
    {NewView::Item::Document, "Document", "rtfIcon"},
    {NewView::Item::Spreadsheet, "Spreadsheet", "csvIcon"},
    {NewView::Item::Scan, "Scan", "pdfIcon"},
    {NewView::Item::Photo, "Photo", "jpegIcon"},
    // A painting is a PNG file: its tile shows that kind's icon.
    {NewView::Item::Drawing, "Drawing", nullptr},
    {NewView::Item::Audio, "Audio", "wavIcon"},
    {NewView::Item::Folder, "Folder", "folderIconPro"},
};

} // namespace

NewView::NewView(QWidget* parent)
    : NewView(
        QRect(QPoint(0, 0), Image::named(QStringLiteral("plusWindow")).deviceIndependentSize().toSize()),
        parent)
{
}

NewView::NewView(const QRect& frame, QWidget* parent)
    : View(parent)
{
    setGeometry(frame);
    build();
}

void NewView::build()
{
    const int w = width();
    m_backgroundView = makePanelBackground(this, QStringLiteral("plusWindowPro"));
    makePanelHeading(this, Localization::localizedString(QStringLiteral("Create:")), Qt::white);

    for (const ItemSpec& spec : kItems) {
        const QString icon = spec.icon
            ? QString::fromUtf8(spec.icon)
            : DirectoryIcons::imageName(DocumentKinds::iconForItem(QStringLiteral("painting.png"), false));
        addButtonWithTitle(QString::fromUtf8(spec.title), icon, spec.item);
    }
    // The width stays that of the frame; only the height is fixed.
    resize(w, kHeight);
    layoutSubviews();
}

QPushButton* NewView::addButtonWithTitle(const QString& title, const QString& icon, Item item)
{
    // This width only lasts until layoutSubviews, which sets each button's final frame.
    const QRect frame(0, 0, (width() - 24) / m_columns - 8, kButtonHeight);
    QPushButton* button = makePanelButton(this, title, icon, frame, Qt::white, 0);
    connect(button, &QPushButton::clicked, this, [this, item] { buttonClicked(item); });
    m_buttons << button;
    m_items << item;
    return button;
}

QPushButton* NewView::button(Item item) const
{
    const qsizetype index = m_items.indexOf(item);
    // Returns the first button added for the item, or null when none was added.
    return index < 0 ? nullptr : m_buttons.at(index);
}

void NewView::setClickedHandler(Item item, Handler handler)
{
    // A second call for the same item replaces the handler it set before.
    m_handlers[size_t(item)] = std::move(handler);
}

void NewView::layoutSubviews()
{
    View::layoutSubviews();
    const int w = width();
    const int count = int(m_buttons.size());
    for (int i = 0; i < count; ++i) {
        const int row = i / m_columns;
        const int column = i - row * m_columns;
        // A short last row holds fewer buttons, and they share the whole width. With 3 columns, 7
        // buttons and a width of 324, the seventh button is row 2, column 0, inRow 1, so it gets x
        // 15 and width 292, while the full rows get widths of 92.
        const int inRow = std::min(m_columns, count - row * m_columns);
        const int x = 15 + column * (w - 24) / inRow;
        const int buttonWidth = (w - 24) / inRow - 8;
        QPushButton* button = m_buttons.at(i);
        button->setGeometry(x, kFirstRowY + kRowStep * row, buttonWidth, kButtonHeight);
        // The title spans the button as it grows.
        if (auto* title = button->findChild<QLabel*>(QStringLiteral("titleLabel")))
            title->setGeometry(0, kButtonHeight - 20, buttonWidth, 15);
    }
}

void NewView::buttonClicked(Item item)
{
    // One choice a showing: the clicks after it (the second of a
    // double-click) land while the panel fades out, and take nothing.
    if (m_fadingOut)
        return;
    m_fadingOut = true;
    if (const Handler& handler = m_handlers[size_t(item)]) {
        // The handler is a copy posted to the event loop, so it runs after the click has been
        // handled, and not at all if the view is gone by then.
        QTimer::singleShot(0, this, [this, handler] { handler(this); });
    }
    QPointer<NewView> self(this);
    // The flag clears only when the fade ends, and only if the view still exists; the fade does
    // not restore the panel's alpha.
    Alpha::animate(this, 0, kNewFadeMs, 0, QEasingCurve::InOutQuad, [self] {
        if (self)
            self->m_fadingOut = false;
    });
}
