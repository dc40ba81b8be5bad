#pragma once

#include "ShareActivity.h"

// The share sheet's Photos: a picture of the document, written as a PNG into
// the photo album (the application's folder in the Pictures folder).
class PhotoActivity : public ShareActivity
{
    Q_OBJECT
public:
    explicit PhotoActivity(QObject* parent = nullptr);

    // A photo, sheet, text or PDF document.
    bool canPerformWithActivityItems(const QVariantList& items) const override;
    // Makes the picture on the main thread once the sheet is gone, writes it
    // on a background queue and finishes with the result's alert.
    void performActivity() override;

private:
    void savePicture();
};
