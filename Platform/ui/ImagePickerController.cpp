/*
 * Desktop image pickers. The base class tracks one presentation and lets a delegate hear at most
 * one answer for it. A private subclass shows either a camera dialog or a picture-file dialog and
 * turns their outcomes into finishPicking or cancel. present picks the window, resets the answered
 * flag and calls show; dismiss hides the dialog and deletes the picker later. The shared factory
 * comes from Replaceable, with the desktop factory as its default.
 */
#include "ImagePickerController.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "Application.h"
#include "Window.h"
#include "foundation/Replaceable.h"
#include "media/CameraSource.h"

namespace platform {

namespace {

// The camera's latest frame, fitted into the widget on black.
class CameraPreview : public QWidget
{
public:
    explicit CameraPreview(QWidget* parent)
        : QWidget(parent)
    {
        setMinimumSize(320, 240);
    }

    void setFrame(const QImage& frame)
    {
        m_frame = frame;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (m_frame.isNull())
            return;
        // Fits the frame while keeping its shape: a 1280x720 frame in a 640x400 preview becomes
        // 640x360, centred, with 20-pixel black bands above and below.
        QSize size = m_frame.size().scaled(this->size(), Qt::KeepAspectRatio);
        QRect target(QPoint(), size);
        target.moveCenter(rect().center());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_frame);
    }

private:
    QImage m_frame;
};

// The live picture with "Take Photo" and "Cancel". The camera runs while the
// dialog shows; a capture that brings no picture is said in the dialog and
// may be tried again.
class CameraDialog : public QDialog
{
public:
    // The dialog owns the camera and stops it when it hides or is destroyed.
    CameraDialog(std::unique_ptr<CameraSource> camera, QWidget* parent)
        : QDialog(parent)
        , m_camera(std::move(camera))
    {
        setObjectName(QLatin1String(DesktopImagePickerFactory::kCameraDialogName));
        setWindowTitle(tr("Camera"));
        auto* preview = new CameraPreview(this);
        m_status = new QLabel(this);
        m_status->setAlignment(Qt::AlignCenter);
        m_status->hide();
        auto* cancel = new QPushButton(tr("Cancel"), this);
        m_take = new QPushButton(tr("Take Photo"), this);
        m_take->setObjectName(QLatin1String(DesktopImagePickerFactory::kTakePhotoButtonName));
        m_take->setDefault(true);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(cancel);
        buttons->addStretch();
        buttons->addWidget(m_take);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(preview, 1);
        layout->addWidget(m_status);
        layout->addLayout(buttons);
        resize(640, 540);

        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(m_take, &QPushButton::clicked, this, [this] {
            // The button stays off until the capture reports back, so one click asks for one
            // still.
            m_take->setEnabled(false);
            m_status->hide();
            m_camera->captureStillImage();
        });
        connect(m_camera.get(), &CameraSource::frameAvailable, preview, &CameraPreview::setFrame);
        connect(m_camera.get(), &CameraSource::stillImageCaptured, this, [this](const QImage& image) {
            if (!image.isNull()) {
                // A good picture does not close the dialog; it stays until the picker is hidden.
                m_picked(image);
                return;
            }
            say(tr("The camera delivered no picture. Try again."));
            m_take->setEnabled(true);
        });
        // An unavailable camera leaves the dialog open with the message and no way to take a
        // photo; Cancel still rejects.
        if (!m_camera->isAvailable()) {
            say(tr("The camera cannot be opened."));
            m_take->setEnabled(false);
        }
    }
    ~CameraDialog() override { m_camera->stopRunning(); }

    void setPickedHandler(std::function<void(const QImage&)> picked) { m_picked = std::move(picked); }

protected:
    // The camera runs only while the dialog is shown: it starts after Qt's show and stops before
    // Qt's hide.
    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        m_camera->startRunning();
    }
    void hideEvent(QHideEvent* event) override
    {
        m_camera->stopRunning();
        QDialog::hideEvent(event);
    }

private:
    void say(const QString& text)
    {
        m_status->setText(text);
        m_status->show();
    }

    std::unique_ptr<CameraSource> m_camera;
    QLabel* m_status;
    QPushButton* m_take;
    std::function<void(const QImage&)> m_picked;
};

QStringList pictureNameFilters()
{
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        const QString suffix = QString::fromLatin1(format);
        // Each format is listed in both cases: "jpg" gives *.jpg and *.JPG, and removeDuplicates
        // then drops any repeats.
        patterns << QStringLiteral("*.") + suffix.toLower() << QStringLiteral("*.") + suffix.toUpper();
    }
    patterns.removeDuplicates();
    // A single filter entry such as "Pictures (*.png *.PNG *.jpg *.JPG)".
    return {QObject::tr("Pictures (%1)").arg(patterns.join(QLatin1Char(' ')))};
}

// The picture files of the user's Pictures folder. A file is read (turned
// upright by its orientation tag) before the dialog closes: one that is no
// readable picture is refused with a message and the dialog stays.
class PhotoLibraryDialog : public QFileDialog
{
public:
    explicit PhotoLibraryDialog(QWidget* parent)
        : QFileDialog(parent, tr("Choose a Picture"))
    {
        setObjectName(QLatin1String(DesktopImagePickerFactory::kLibraryDialogName));
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::ExistingFile);
        setAcceptMode(QFileDialog::AcceptOpen);
        setNameFilters(pictureNameFilters());
        // Falls back to the home folder when the platform names no Pictures folder or it does not
        // exist.
        QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            folder = QDir::homePath();
        setDirectory(folder);
    }

    QImage image() const { return m_image; }

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (files.size() != 1 || !QFileInfo(files.first()).isFile()) {
            QFileDialog::accept(); // a folder: go into it
            return;
        }
        QImageReader reader(files.first());
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull()) {
            // The message box is window-modal over this dialog and deletes itself; returning
            // without accept keeps the file dialog open for another choice.
            auto* box = new QMessageBox(QMessageBox::Warning, tr("Cannot Open Picture"),
                tr("“%1” cannot be read as a picture.").arg(QFileInfo(files.first()).fileName()),
                QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            return;
        }
        m_image = image;
        QFileDialog::accept();
    }

private:
    QImage m_image;
};

class DesktopImagePickerController : public ImagePickerController
{
public:
    DesktopImagePickerController(DesktopImagePickerFactory::CameraMaker makeCamera, QObject* parent)
        : ImagePickerController(parent)
        , m_makeCamera(std::move(makeCamera))
    {
    }
    // Deletes any dialog still shown when the picker goes away.
    ~DesktopImagePickerController() override { hide(); }

protected:
    void show(QWidget* window) override
    {
        // A repeated show first takes away the previous dialog.
        hide();
        QDialog* dialog = nullptr;
        if (sourceType() == SourceType::Camera) {
            auto* camera = new CameraDialog(m_makeCamera(), window);
            camera->setPickedHandler([this](const QImage& image) { finishPicking(image); });
            dialog = camera;
        } else {
            auto* library = new PhotoLibraryDialog(window);
            // The library answers when it is accepted, with the image read and kept in its
            // accept(); the camera answers through its picked handler.
            connect(library, &QDialog::accepted, this, [this, library] { finishPicking(library->image()); });
            dialog = library;
        }
        // Cancel, Escape or closing either dialog becomes cancel, which the base class drops when
        // an answer already came.
        connect(dialog, &QDialog::rejected, this, [this] { cancel(); });
        dialog->setWindowModality(Qt::WindowModal);
        m_dialog = dialog;
        dialog->open();
    }

    void hide() override
    {
        if (!m_dialog)
            return;
        QDialog* dialog = m_dialog;
        // The pointer is cleared and the connections are cut before the hide, so nothing the
        // dialog emits while going away reaches finishPicking or cancel; deleteLater lets the
        // dialog finish any call of its own that led here.
        m_dialog.clear();
        disconnect(dialog, nullptr, this, nullptr);
        dialog->hide();
        dialog->deleteLater();
    }

private:
    DesktopImagePickerFactory::CameraMaker m_makeCamera;
    QPointer<QDialog> m_dialog;
};

} // namespace

bool ImagePickerController::isSourceTypeAvailable(SourceType type)
{
    return factory().isSourceTypeAvailable(type);
}

ImagePickerController* ImagePickerController::make(QObject* parent)
{
    return factory().makePicker(parent);
}

ImagePickerController::Factory& ImagePickerController::factory()
{
    // The desktop factory is a function-local static, used when Replaceable holds no replacement.
    return Replaceable<Factory>::get([]() -> Factory* {
        static DesktopImagePickerFactory desktop;
        return &desktop;
    });
}

void ImagePickerController::setFactory(Factory* factory)
{
    Replaceable<Factory>::replace(factory);
}

void ImagePickerController::present(QWidget* over)
{
    // A screen's view that is not in a shown window yet (while it is being
    // pushed) stands for the main window.
    QWidget* window = over ? over->window() : nullptr;
    // An absent or not-yet-shown window falls back to the main window.
    if (!window || !window->isVisible())
        window = Application::shared().mainWindow();
    // Each presentation starts unanswered, so a picker that is presented again can answer again.
    m_presented = true;
    m_answered = false;
    show(window);
}

void ImagePickerController::dismiss(bool)
{
    // The dialog is hidden only for a presented picker, but the picker is deleted in every case.
    if (m_presented) {
        m_presented = false;
        hide();
    }
    deleteLater();
}

void ImagePickerController::finishPicking(const QImage& image)
{
    // Null images, answers after the first and answers while not presented are dropped, so the
    // delegate hears at most one of finish or cancel per presentation.
    if (!m_presented || m_answered || image.isNull())
        return;
    m_answered = true;
    if (ImagePickerControllerDelegate* delegate = m_delegate.get())
        delegate->imagePickerControllerDidFinishPickingImage(this, image);
}

void ImagePickerController::cancel()
{
    if (!m_presented || m_answered)
        return;
    m_answered = true;
    if (ImagePickerControllerDelegate* delegate = m_delegate.get())
        delegate->imagePickerControllerDidCancel(this);
}

DesktopImagePickerFactory::DesktopImagePickerFactory(CameraMaker makeCamera)
    : m_makeCamera(std::move(makeCamera))
{
}

bool DesktopImagePickerFactory::isSourceTypeAvailable(ImagePickerController::SourceType type) const
{
    if (type == ImagePickerController::SourceType::PhotoLibrary)
        return true;
    // A given camera maker counts as a camera found without checking; otherwise CameraSource looks
    // for a default camera.
    return m_makeCamera ? true : CameraSource::isDefaultCameraFound();
}

ImagePickerController* DesktopImagePickerFactory::makePicker(QObject* parent)
{
    // Each picker gets its own copy of the maker; with none given, the system default camera is
    // fetched each time a camera dialog is made.
    CameraMaker makeCamera = m_makeCamera;
    if (!makeCamera)
        makeCamera = [] { return CameraSource::systemDefault(); };
    return new DesktopImagePickerController(std::move(makeCamera), parent);
}

} // namespace platform
