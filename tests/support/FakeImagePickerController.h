#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include "ui/ImagePickerController.h"

namespace platform {

// A picker for tests: it shows nothing; the test answers for the user.
class FakeImagePickerController : public ImagePickerController
{
    Q_OBJECT
public:
    explicit FakeImagePickerController(QObject* parent = nullptr)
        : ImagePickerController(parent)
    {
    }

    // The window it was last shown over, and how often it was shown and hidden.
    QPointer<QWidget> shownOver;
    int showCount = 0;
    int hideCount = 0;

    void pick(const QImage& image) { finishPicking(image); }
    void cancelPicking() { cancel(); }

protected:
    void show(QWidget* window) override
    {
        shownOver = window;
        ++showCount;
    }
    void hide() override { ++hideCount; }
};

// Makes fake pickers and says whether a camera is found.
class FakeImagePickerFactory : public ImagePickerController::Factory
{
public:
    bool cameraAvailable = false;
    QList<QPointer<FakeImagePickerController>> pickers; // every picker made, in order

    bool isSourceTypeAvailable(ImagePickerController::SourceType type) const override
    {
        return type == ImagePickerController::SourceType::PhotoLibrary || cameraAvailable;
    }
    ImagePickerController* makePicker(QObject* parent) override
    {
        auto* picker = new FakeImagePickerController(parent);
        pickers.append(picker);
        return picker;
    }
    FakeImagePickerController* lastPicker() const
    {
        return pickers.isEmpty() ? nullptr : pickers.last().data();
    }
};

} // namespace platform
