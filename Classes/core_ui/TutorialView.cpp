/*
 * Builds the tip bubble: a scaled background label covering the view, and a centred, wrapped white
 * label over it. Each move calls layoutSubviews, which picks the picture from where the view lies
 * in its top-level window. Mouse events pass through to what lies below.
 */
#include "TutorialView.h"

#include <QLabel>

#include "core/Localization.h"
#include "ui/Image.h"

TutorialView::TutorialView(QWidget* parent)
    : TutorialView(
        QRect(QPoint(0, 0),
            platform::Image::named(QStringLiteral("dialogWindow.png")).deviceIndependentSize().toSize()),
        parent)
{
}

TutorialView::TutorialView(const QRect& frame, QWidget* parent)
    : platform::View(parent)
{
    setGeometry(frame);
    build();
}

void TutorialView::build()
{
    m_backgroundView = new QLabel(this);
    m_backgroundView->setScaledContents(true);
    setBackgroundImage(QStringLiteral("dialogWindowPro"));
    m_backgroundView->setGeometry(rect());

    m_textLabel = new QLabel(this);
    // The text is inset 10 at each side and 15 from the top; it ends 5 above the bottom.
    m_textLabel->setGeometry(10, 15, width() - 20, height() - 20);
    m_textLabel->setWordWrap(true);
    m_textLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_textLabel->setAlignment(Qt::AlignCenter);
    m_textLabel->setText(Localization::localizedString(QStringLiteral("Tutorial.")));

    // Clicks fall through to the widgets beneath the bubble.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TutorialView::setBackgroundImage(const QString& name)
{
    m_backgroundImageName = name;
    m_backgroundView->setPixmap(platform::Image::named(name));
}

void TutorialView::moveEvent(QMoveEvent* event)
{
    platform::View::moveEvent(event);
    layoutSubviews();
}

void TutorialView::layoutSubviews()
{
    if (!m_backgroundView)
        return;
    m_backgroundView->setGeometry(rect());
    const QWidget* top = window();
    const QSize frame = top ? top->size() : size();
    // Below the middle of the window (a view at y 400 in a 768-high window) the bubble takes the
    // down-right picture and its text moves up to the top edge; otherwise a centre right of the
    // middle takes the top-right picture.
    if (y() > frame.height() / 2) {
        m_textLabel->setGeometry(10, 0, width() - 20, height() - 20);
        setBackgroundImage(QStringLiteral("dialogWindowDownRightPro"));
    } else if (geometry().center().x() > frame.width() / 2) {
        setBackgroundImage(QStringLiteral("dialogWindowTopRightPro"));
    }
}
