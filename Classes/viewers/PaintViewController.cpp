/*
 * Runs the painting screen. It lays a painting view over the whole view with a colour palette
 * above it, and turns palette choices into the brush colour. The canvas is copied into the
 * document only just before a save, a save-as or a store of edits. A document that is not a
 * painting is swapped for a painting of the same file, so whatever this screen saves is PNG. The
 * back button opens the Save, Save As and Discard menu.
 */
#include "PaintViewController.h"

#include "DocumentBackMenu.h"
#include "PaintDocument.h"
#include "PaintingView.h"
#include "core_ui/ColorPaletteView.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationItem.h"
#include "ui/View.h"

PaintViewController::PaintViewController(std::shared_ptr<Document> document, QObject* parent)
    : DocumentViewController(std::move(document), parent)
{
    // The back button exists before the view loads, because loadView installs the editor keys on
    // it.
    m_backButton = placeFileButton([this] { backClicked(); });
    // Passed through setDocument so that a plain picture becomes a painting at once.
    if (this->document())
        setDocument(this->document());
    refresh();
}

void PaintViewController::setDocument(std::shared_ptr<Document> document)
{
    // A painting opened as a plain picture is written as PNG all the same.
    if (document && !std::dynamic_pointer_cast<PaintDocument>(document)) {
        auto painting = std::make_shared<PaintDocument>(document->fileURL());
        // The painting reopens the same file and keeps the new-document mark, so a fresh painting
        // is still treated as new.
        const bool isNew = document->isNewDocument();
        painting->open();
        painting->setIsNewDocument(isNew);
        document = painting;
    }
    DocumentViewController::setDocument(document);
    // The canvas exists only after loadView; until then loadView hands it the document.
    if (m_drawingView)
        m_drawingView->setDocument(paintDocument());
}

std::shared_ptr<PaintDocument> PaintViewController::paintDocument() const
{
    return std::dynamic_pointer_cast<PaintDocument>(document());
}

void PaintViewController::loadView()
{
    DocumentViewController::loadView();
    installEditorKeys(m_backButton);
    QWidget* root = viewIfLoaded();
    const int width = root->width();
    const int height = root->height();
    m_drawingView = new PaintingView(root);
    m_drawingView->setGeometry(0, 0, width, height);
    platform::setAutoresizingMask(m_drawingView, platform::FlexibleWidth | platform::FlexibleHeight);
    m_drawingView->setDocument(paintDocument());

    m_palette = new ColorPaletteView(root);
    // A 30-pixel row, 10 pixels in from each side and 10 above the bottom: on a 320×480 view it
    // spans x 10–310 and y 440–470.
    m_palette->setGeometry(10, height - 40, width - 20, 30);
    m_palette->setColorMode(0);
    platform::setAutoresizingMask(m_palette, platform::FlexibleWidth | platform::FlexibleTopMargin);
    m_palette->setDelegate(this);
    m_palette->setColorChangedSelector([this](const QColor& color) { colorChanged(color); });
    m_palette->raise();

    // The brush is white until a colour is chosen.
    m_drawingView->setBrushColor(1.0f, 1.0f, 1.0f);
}

void PaintViewController::viewWillAppear(bool)
{
    refresh();
}

void PaintViewController::refresh()
{
    if (document())
        setTitle(document()->localizedName());
}

void PaintViewController::documentDidChange()
{
    refresh();
}

void PaintViewController::colorChanged(const QColor& color)
{
    const QColor rgb = color.toRgb();
    m_drawingView->setBrushColor(float(rgb.redF()), float(rgb.greenF()), float(rgb.blueF()));
}

void PaintViewController::takePicture()
{
    // The canvas is written even without a stroke: a new painting is never
    // left as an empty file.
    const std::shared_ptr<PaintDocument> painting = paintDocument();
    if (!painting || !m_drawingView)
        return;
    painting->setImage(m_drawingView->getImage());
    // Marked as changed, so the save that follows writes the file.
    painting->updateChangeCount(platform::PlatformDocument::ChangeKind::Done);
}

void PaintViewController::saveClicked()
{
    takePicture();
    save();
}

bool PaintViewController::storeEdits()
{
    takePicture();
    return true;
}

void PaintViewController::backClicked()
{
    if (!document())
        return;
    // The menu is titled with the document's name.
    DocumentBackMenu::show(view(), QStringLiteral("%1").arg(document()->localizedName()), this,
        {[this] { saveClicked(); },
            [this] {
                takePicture();
                saveAs();
            },
            [this] { discard(); }});
}

void PaintViewController::documentUrlChangedTo(const QUrl& url, std::function<void(bool success)> completion)
{
    // The canvas keeps its picture.
    replaceDocument(std::make_shared<PaintDocument>(url), std::move(completion));
}
