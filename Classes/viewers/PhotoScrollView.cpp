/*
 * Routes input on the photo screen's zooming area to its editor: a press, touch or tablet press
 * stops the slideshow and still reaches the base class, while each key goes to the editor first.
 * The editor is held by QPointer, so it reads null once destroyed.
 */
#include "PhotoScrollView.h"

#include <QKeyEvent>

#include "PhotoEditorViewController.h"

PhotoEditorViewController* PhotoScrollView::photoEditorDelegate() const
{
    return m_photoEditorDelegate;
}

void PhotoScrollView::setPhotoEditorDelegate(PhotoEditorViewController* delegate)
{
    m_photoEditorDelegate = delegate;
}

PhotoScrollView::PhotoScrollView(QWidget* parent)
    : platform::ZoomingScrollView(parent)
{
    // Lets the area take focus by click or Tab, so keys reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
}

bool PhotoScrollView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        if (m_photoEditorDelegate)
            m_photoEditorDelegate->stopSlideshow();
        break;
    default:
        break;
    }
    return platform::ZoomingScrollView::viewportEvent(event);
}

void PhotoScrollView::keyPressEvent(QKeyEvent* event)
{
    // A key the editor reports as used is accepted and kept from the base class.
    if (m_photoEditorDelegate && m_photoEditorDelegate->keyPressed(event->key())) {
        event->accept();
        return;
    }
    platform::ZoomingScrollView::keyPressEvent(event);
}
