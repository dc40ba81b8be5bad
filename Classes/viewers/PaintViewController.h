#pragma once

#include <QPointer>

#include "PaintingView.h"
#include "core_ui/ColorPaletteView.h"
#include "core_ui/DocumentViewController.h"

class PaintDocument;

namespace platform {
class BarButtonItem;
}

// The painting screen: a canvas over the whole view and a row of eight
// colours along its bottom edge. The picture reaches the document only
// through Save and Save As.
class PaintViewController : public DocumentViewController
{
    Q_OBJECT
public:
    explicit PaintViewController(std::shared_ptr<Document> document, QObject* parent = nullptr);

    void setDocument(std::shared_ptr<Document> document) override;
    std::shared_ptr<PaintDocument> paintDocument() const;
    void documentUrlChangedTo(const QUrl& url, std::function<void(bool success)> completion) override;

    PaintingView* drawingView() const { return m_drawingView; }
    ColorPaletteView* palette() const { return m_palette; }
    platform::BarButtonItem* backButton() const { return m_backButton; }

    void colorChanged(const QColor& color);
    void refresh();
    void backClicked();
    void saveClicked() override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void documentDidChange() override;
    bool storeEdits() override;

private:
    void takePicture();

    QPointer<PaintingView> m_drawingView;
    QPointer<ColorPaletteView> m_palette;
    platform::BarButtonItem* m_backButton = nullptr;
};
