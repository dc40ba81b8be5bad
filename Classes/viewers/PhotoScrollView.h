#pragma once

#include <QPointer>

#include "ui/ZoomingScrollView.h"

class PhotoEditorViewController;

// The photo screen's zooming area. A press on it stops the slideshow (and
// still reaches the content); keys go to the screen before the area uses them.
class PhotoScrollView : public platform::ZoomingScrollView
{
    Q_OBJECT
public:
    explicit PhotoScrollView(QWidget* parent = nullptr);

    PhotoEditorViewController* photoEditorDelegate() const { return m_photoEditorDelegate; }
    void setPhotoEditorDelegate(PhotoEditorViewController* delegate) { m_photoEditorDelegate = delegate; }

protected:
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<PhotoEditorViewController> m_photoEditorDelegate;
};
