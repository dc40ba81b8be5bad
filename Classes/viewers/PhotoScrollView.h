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

    // Defined beside the screen's class: its header includes this one.
    PhotoEditorViewController* photoEditorDelegate() const;
    void setPhotoEditorDelegate(PhotoEditorViewController* delegate);

protected:
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<PhotoEditorViewController> m_photoEditorDelegate;
};
