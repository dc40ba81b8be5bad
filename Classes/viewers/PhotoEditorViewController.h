#pragma once

#include "core/DocumentViewController.h"

// The photo viewer screen: the editing context's photo document and how a
// new photo is picked (1: the camera when there is one, else the library; 0:
// the library). It does not show the photo, its neighbours or a slideshow.
class PhotoEditorViewController : public DocumentViewController
{
    Q_OBJECT
public:
    explicit PhotoEditorViewController(QObject* parent = nullptr);

    int pickerType() const { return m_pickerType; }
    void setPickerType(int pickerType) { m_pickerType = pickerType; }

    void documentUrlChangedTo(const QUrl& url, std::function<void(bool success)> completion) override;

private:
    int m_pickerType = 1;
};
