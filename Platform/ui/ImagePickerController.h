#pragma once

#include <functional>
#include <memory>

#include <QImage>
#include <QObject>
#include <QPointer>

#include "DelegatePointer.h"

class QWidget;

namespace platform {

class CameraSource;
class ImagePickerController;

class ImagePickerControllerDelegate
{
public:
    virtual ~ImagePickerControllerDelegate() = default;
    // A picture was taken or chosen (upright, never null).
    virtual void imagePickerControllerDidFinishPickingImage(
        ImagePickerController* picker, const QImage& image)
        = 0;
    // The user closed the picker without a picture.
    virtual void imagePickerControllerDidCancel(ImagePickerController* picker) = 0;
};

// Asks the user for one picture, from the camera or from the picture files,
// without blocking the caller. The picker shows over a window until it is
// dismissed (the delegate dismisses it once it has its answer), then deletes
// itself. Pickers are made by the shared factory, so that tests can put fake
// ones in their place.
class ImagePickerController : public QObject
{
    Q_OBJECT
public:
    enum class SourceType { PhotoLibrary, Camera };

    // Which sources this machine offers and how pickers are made.
    class Factory
    {
    public:
        virtual ~Factory() = default;
        virtual bool isSourceTypeAvailable(SourceType type) const = 0;
        virtual ImagePickerController* makePicker(QObject* parent) = 0;
    };

    // The photo library always; the camera when one is found.
    static bool isSourceTypeAvailable(SourceType type);
    // A new picker for the photo library, owned by `parent`.
    static ImagePickerController* make(QObject* parent = nullptr);

    // The desktop's factory, unless a replacement is set.
    static Factory& factory();
    // Replaces the shared factory (not owned); none restores the desktop's.
    static void setFactory(Factory* factory);

    SourceType sourceType() const { return m_sourceType; }
    void setSourceType(SourceType type) { m_sourceType = type; }
    ImagePickerControllerDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(ImagePickerControllerDelegate* delegate) { m_delegate = delegate; }

    bool isPresented() const { return m_presented; }
    // Shows the picker over the window of `over` (the main window when none).
    void present(QWidget* over);
    // Takes the picker away; it deletes itself afterwards.
    void dismiss(bool animated);

protected:
    using QObject::QObject;

    virtual void show(QWidget* window) = 0;
    virtual void hide() = 0;
    // For the implementations: the answers, each given at most once per
    // presentation.
    void finishPicking(const QImage& image);
    void cancel();

private:
    SourceType m_sourceType = SourceType::PhotoLibrary;
    DelegatePointer<ImagePickerControllerDelegate> m_delegate;
    bool m_presented = false;
    bool m_answered = false;
};

// The desktop's pickers: the camera as a dialog with the live picture, "Take
// Photo" and "Cancel"; the photo library as a file dialog in the user's
// Pictures folder that offers only image files and refuses a file it cannot
// read as a picture.
class DesktopImagePickerFactory : public ImagePickerController::Factory
{
public:
    using CameraMaker = std::function<std::unique_ptr<CameraSource>()>;

    // The default camera, unless `makeCamera` is given (which then also
    // counts as a camera found).
    explicit DesktopImagePickerFactory(CameraMaker makeCamera = {});

    bool isSourceTypeAvailable(ImagePickerController::SourceType type) const override;
    ImagePickerController* makePicker(QObject* parent) override;

    // Object names of the dialogs and their buttons (tests, automation).
    static constexpr const char* kCameraDialogName = "cameraPickerDialog";
    static constexpr const char* kTakePhotoButtonName = "takePhotoButton";
    static constexpr const char* kLibraryDialogName = "photoLibraryDialog";

private:
    CameraMaker m_makeCamera;
};

} // namespace platform
