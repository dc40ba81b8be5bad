// The desktop's image pickers: the camera dialog over a fake camera and the
// photo library's file dialog.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "support/FakeCameraSource.h"
#include "support/TestEnvironment.h"
#include "support/TestImages.h"
#include "ui/ImagePickerController.h"

using namespace platform;

namespace {

// Takes the answer and dismisses the picker, as the screens do.
struct Answers : ImagePickerControllerDelegate
{
    // Each image the delegate was given, in order. Tests check whether it is empty, and the size
    // of its first image, to tell whether and what the picker answered.
    QList<QImage> picked;
    int cancels = 0;
    void imagePickerControllerDidFinishPickingImage(
        ImagePickerController* picker, const QImage& image) override
    {
        picked.append(image);
        // Dismissing from inside the delegate lets the picker go; the camera test later finds the
        // picker and its camera deleted once deferred deletions run.
        picker->dismiss(false);
    }
    void imagePickerControllerDidCancel(ImagePickerController* picker) override
    {
        ++cancels;
        picker->dismiss(true);
    }
};

// Only top-level widgets are searched, so a picker's dialog is found only while it is shown as its
// own window. A null name matches any visible widget of type T, and the first match in
// topLevelWidgets() order is returned.
template <class T> T* visibleWidget(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* found = qobject_cast<T*>(widget);
        if (found && found->isVisible() && (!name || widget->objectName() == QLatin1String(name)))
            return found;
    }
    return nullptr;
}

class ImagePickerTest : public ::testing::Test
{
protected:
    // Makes a picker for `owner`, sets its source type and `answers` as its delegate, and presents
    // it over `window`, which each test shows first.
    ImagePickerController* present(ImagePickerController::SourceType type)
    {
        ImagePickerController* picker = factory.makePicker(&owner);
        picker->setSourceType(type);
        picker->setDelegate(&answers);
        picker->present(&window);
        return picker;
    }

    // Held as a QPointer so the tests can see the camera vanish when what owns it is deleted. The
    // factory's callback writes it each time a camera is built.
    QPointer<FakeCameraSource> camera;
    // Each camera the factory asks for is a new FakeCameraSource. Its address is kept in `camera`,
    // and ownership passes to the caller through the unique_ptr.
    DesktopImagePickerFactory factory {[this] {
        auto fake = std::make_unique<FakeCameraSource>();
        camera = fake.get();
        return fake;
    }};
    QWidget window;
    QObject owner;
    Answers answers;
};

TEST_F(ImagePickerTest, TheCameraDialogShowsTheLivePictureAndTakesAPhoto)
{
    EXPECT_TRUE(factory.isSourceTypeAvailable(ImagePickerController::SourceType::Camera));
    window.show();
    QPointer<ImagePickerController> picker = present(ImagePickerController::SourceType::Camera);
    auto* dialog = visibleWidget<QDialog>(DesktopImagePickerFactory::kCameraDialogName);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(camera);
    EXPECT_TRUE(camera->isRunning());

    QImage frame(64, 48, QImage::Format_RGB32);
    frame.fill(Qt::red);
    camera->feedFrame(frame);
    const QImage shown = dialog->grab().toImage();
    // The red frame goes straight to the camera. The pixel checked lies half across and a third
    // down a grab of the dialog, a point expected to lie inside the live picture.
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 3), QColor(Qt::red));

    // A capture without a picture is said and may be tried again.
    auto* take = dialog->findChild<QPushButton*>(DesktopImagePickerFactory::kTakePhotoButtonName);
    ASSERT_NE(take, nullptr);
    // This first click comes with no stillImage set, so the capture yields nothing. The button
    // being enabled again shows the attempt ended; nothing is picked and the dialog stays.
    take->click();
    ASSERT_TRUE(testsupport::waitFor([&] { return take->isEnabled(); }));
    EXPECT_TRUE(answers.picked.isEmpty());
    EXPECT_TRUE(dialog->isVisible());

    camera->stillImage = QImage(40, 30, QImage::Format_RGB32);
    take->click();
    ASSERT_TRUE(testsupport::waitFor([&] { return !answers.picked.isEmpty(); }));
    EXPECT_EQ(answers.picked.first().size(), QSize(40, 30));
    EXPECT_EQ(answers.cancels, 0);
    // The picker is deleted later, so deferred deletions are flushed before the QPointers are
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(picker.isNull());
    EXPECT_TRUE(camera.isNull()); // the dialog and its camera went with the picker
    EXPECT_EQ(visibleWidget<QDialog>(DesktopImagePickerFactory::kCameraDialogName), nullptr);
}

TEST_F(ImagePickerTest, CancelAndClosingAnswerOnce)
{
    window.show();
    present(ImagePickerController::SourceType::Camera);
    auto* dialog = visibleWidget<QDialog>(DesktopImagePickerFactory::kCameraDialogName);
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    // The second reject must not reach the delegate again, so cancels stays at 1.
    dialog->reject();
    EXPECT_EQ(answers.cancels, 1);
    EXPECT_TRUE(answers.picked.isEmpty());

    // Without a camera the dialog says so and offers only Cancel.
    camera = nullptr;
    // This factory builds its own camera with available set to false. `camera` was cleared above,
    // so nothing points at the fixture's camera any longer.
    DesktopImagePickerFactory noCamera([] {
        auto fake = std::make_unique<FakeCameraSource>();
        fake->available = false;
        return fake;
    });
    ImagePickerController* picker = noCamera.makePicker(&owner);
    picker->setSourceType(ImagePickerController::SourceType::Camera);
    picker->setDelegate(&answers);
    picker->present(&window);
    dialog = visibleWidget<QDialog>(DesktopImagePickerFactory::kCameraDialogName);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(
        dialog->findChild<QPushButton*>(DesktopImagePickerFactory::kTakePhotoButtonName)->isEnabled());
    picker->dismiss(false);
    EXPECT_EQ(visibleWidget<QDialog>(DesktopImagePickerFactory::kCameraDialogName), nullptr);
}

TEST_F(ImagePickerTest, TheLibraryOffersPicturesFromThePicturesFolderUpright)
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    ASSERT_TRUE(QDir().mkpath(pictures));
    // Stored 40 wide and 20 high, tagged to be turned a quarter: 20 x 40 upright.
    const QString tagged = pictures + QStringLiteral("/tagged.jpg");
    QFile file(tagged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QImage stored(40, 20, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    // The picker has to honour the orientation tag: the blue 40 x 20 picture must reach the
    // delegate as 20 x 40.
    file.write(testimages::withExifOrientation(testimages::encode(stored, "jpeg"), 6));
    file.close();
    const QString broken = pictures + QStringLiteral("/broken.jpg");
    QFile brokenFile(broken);
    ASSERT_TRUE(brokenFile.open(QIODevice::WriteOnly));
    brokenFile.write("not a picture");
    brokenFile.close();

    window.show();
    present(ImagePickerController::SourceType::PhotoLibrary);
    auto* dialog = visibleWidget<QFileDialog>(DesktopImagePickerFactory::kLibraryDialogName);
    ASSERT_NE(dialog, nullptr);
    // Canonical paths are compared on both sides so that links or a trailing slash in either path
    // do not make equal folders differ.
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(pictures).canonicalPath());
    // A single filter naming picture suffixes such as *.jpg and not *.txt.
    ASSERT_EQ(dialog->nameFilters().size(), 1);
    EXPECT_TRUE(dialog->nameFilters().first().contains(QStringLiteral("*.jpg")));
    EXPECT_FALSE(dialog->nameFilters().first().contains(QStringLiteral("*.txt")));

    // An unreadable file is refused and the dialog stays.
    dialog->selectFile(broken);
    static_cast<QDialog*>(dialog)->accept();
    // The refusal is a QMessageBox that is a child of the file dialog and names the file.
    // Accepting it leaves the file dialog open, with no answer of either kind sent to the
    // delegate.
    auto* message = dialog->findChild<QMessageBox*>();
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->text().contains(QStringLiteral("broken.jpg")));
    message->accept();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(answers.picked.isEmpty());
    EXPECT_EQ(answers.cancels, 0);

    dialog->selectFile(tagged);
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_EQ(answers.picked.size(), 1);
    // The upright size 20 x 40, not the stored 40 x 20, shows that the orientation tag was
    // applied.
    EXPECT_EQ(answers.picked.first().size(), QSize(20, 40));
    EXPECT_EQ(answers.cancels, 0);
}

} // namespace
