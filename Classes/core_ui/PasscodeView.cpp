/*
 * Draws the passcode keypad and collects up to four digits, from the keys or the keyboard. Every
 * change goes through setPasscode, which fills one circle per digit and switches the bottom-right
 * key between Delete, Cancel and hidden. The fourth digit runs the submitted selector; the
 * bottom-right key either removes the last digit or, when nothing is entered, runs the ok
 * selector. Both selectors run only while a delegate is set, and shake moves the circles to show a
 * rejected entry.
 */
#include "PasscodeView.h"

#include <QKeyEvent>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>

#include "core/Localization.h"
#include "ui/Animation.h"
#include "ui/Image.h"

namespace {
constexpr int kCircleY = 44;
constexpr int kCircleSize = 14;
constexpr int kKeySize = 75;
// The circles are 34 apart, one per digit of the passcode.
constexpr int kCircleX[PasscodeView::kLength] = {100, 134, 168, 202};
// Where the circles go at each step of the shake: 40 left, 20 right,
// 10 left, 5 right, home.
constexpr int kShakeX[5][PasscodeView::kLength] = {{60, 94, 128, 162}, {120, 154, 188, 222},
    {90, 124, 158, 192}, {105, 139, 173, 207}, {100, 134, 168, 202}};
constexpr int kShakeStepMs = 100;

// Letter captions by digit; only keys 2 to 9 get a caption label.
const char* const kLetters[10] = {"", "", "ABC", "DEF", "GHI", "JKL", "MNO", "PQRS", "TUV", "WXYZ"};

// Keys 1 to 9 form a three-column grid, 95 apart across and 90 down: digit 5 is column 1, row 1,
// so (123, 210). Zero sits alone below the middle column, with Cancel at x 218 to its right.
QPoint keyPosition(int digit)
{
    if (digit == 0)
        return {123, 390};
    const int column = (digit - 1) % 3;
    const int row = (digit - 1) / 3;
    return {28 + 95 * column, 120 + 90 * row};
}

void setWhite(QWidget* widget)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::ButtonText, Qt::white);
    widget->setPalette(pal);
}
} // namespace

PasscodeView::PasscodeView(QWidget* parent)
    : platform::View(parent)
{
    resize(kWidth, kHeight);
    setFocusPolicy(Qt::StrongFocus);

    m_titleLabel = new QLabel(Localization::localizedString(QStringLiteral("Enter Passcode")), this);
    m_titleLabel->setGeometry(0, 0, kWidth, 25);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    setWhite(m_titleLabel);

    for (int i = 0; i < kLength; ++i) {
        auto* circle = new QLabel(this);
        circle->setGeometry(kCircleX[i], kCircleY, kCircleSize, kCircleSize);
        circle->setPixmap(
            platform::Image::named(QStringLiteral("passcodeCircle"), QSize(kCircleSize, kCircleSize)));
        m_circles.append(circle);
    }

    const QString keyStyle = QStringLiteral(
        "QPushButton { border: none; color: white; border-image: url(:/images/passcodeButton.svg); }"
        "QPushButton:pressed { border-image: url(:/images/passcodeButtonClick.svg); }");
    QFont digitFont = font();
    digitFont.setPixelSize(28);
    QFont letterFont = font();
    letterFont.setPixelSize(12);
    for (int digit = 0; digit <= 9; ++digit) {
        auto* key = new QPushButton(QString::number(digit), this);
        key->setObjectName(QStringLiteral("key%1").arg(digit));
        key->setGeometry(QRect(keyPosition(digit), QSize(kKeySize, kKeySize)));
        key->setStyleSheet(
            keyStyle + (digit == 0 ? QString() : QStringLiteral("QPushButton { padding-bottom: 15px; }")));
        key->setFont(digitFont);
        key->setFocusPolicy(Qt::NoFocus);
        // The digit is read back from the key's text when it is pressed.
        connect(key, &QPushButton::clicked, this, [this, key] { numberButtonClicked(key); });
        m_digits.append(key);
        if (digit >= 2) {
            const QPoint at = keyPosition(digit);
            auto* letters = new QLabel(QLatin1String(kLetters[digit]), this);
            letters->setGeometry(at.x(), at.y() + 43, kKeySize, 15);
            letters->setAlignment(Qt::AlignCenter);
            letters->setFont(letterFont);
            // The caption lets clicks through to the key beneath it.
            letters->setAttribute(Qt::WA_TransparentForMouseEvents);
            setWhite(letters);
        }
    }

    m_cancelButton = new QPushButton(Localization::localizedString(QStringLiteral("Cancel")), this);
    m_cancelButton->setObjectName(QStringLiteral("cancel"));
    m_cancelButton->setGeometry(218, 390, kKeySize, kKeySize);
    m_cancelButton->setFlat(true);
    m_cancelButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; color: white; background: transparent; }"));
    m_cancelButton->setFocusPolicy(Qt::NoFocus);
    // One key serves as both Delete and Cancel; okClicked tells them apart by whether digits are
    // entered.
    connect(m_cancelButton, &QPushButton::clicked, this, &PasscodeView::okClicked);
}

void PasscodeView::setPasscode(const QString& passcode)
{
    m_passcode = passcode;
    for (int i = 0; i < kLength; ++i) {
        const bool filled = i < m_passcode.size();
        m_circles[i]->setPixmap(platform::Image::named(
            filled ? QStringLiteral("passcodeCircleClick") : QStringLiteral("passcodeCircle"),
            QSize(kCircleSize, kCircleSize)));
    }
    // Digits entered: the key deletes. None: it cancels if cancelling is allowed, and is hidden
    // otherwise.
    if (!m_passcode.isEmpty()) {
        m_cancelButton->setText(Localization::localizedString(QStringLiteral("Delete")));
        m_cancelButton->show();
    } else if (m_showCancelButton) {
        m_cancelButton->setText(Localization::localizedString(QStringLiteral("Cancel")));
        m_cancelButton->show();
    } else {
        m_cancelButton->hide();
    }
}

void PasscodeView::setShowCancelButton(bool show)
{
    m_showCancelButton = show;
    // Takes effect at once; the next setPasscode recomputes the key's label and visibility.
    m_cancelButton->setVisible(show);
}

void PasscodeView::numberButtonClicked(QAbstractButton* key)
{
    // A full entry is being checked: no fifth digit is collected.
    if (m_passcode.size() >= kLength)
        return;
    setPasscode(m_passcode + key->text());
    // At four digits the entry is handed on; further digits are refused until the passcode is
    // shortened or cleared.
    if (m_passcode.size() >= kLength)
        perform(m_passcodeSubmittedSelector);
}

void PasscodeView::okClicked()
{
    if (!m_passcode.isEmpty()) {
        setPasscode(m_passcode.left(m_passcode.size() - 1));
        return;
    }
    // Nothing entered: the ok selector runs, which is what the Cancel label stands for.
    perform(m_okClickedSelector);
}

void PasscodeView::perform(const Selector& selector)
{
    // A delegate that has been destroyed reads as null through the QPointer, so no selector runs
    // after it is gone.
    if (!m_delegate || !selector)
        return;
    selector(this);
}

void PasscodeView::shake()
{
    // Five steps in sequence, each moving all four circles together for 100 ms, so a shake lasts
    // 500 ms.
    auto* steps = new QSequentialAnimationGroup;
    for (int step = 0; step < 5; ++step) {
        auto* together = new QParallelAnimationGroup;
        // The first step eases out from rest; the later ones ease in and out.
        const QEasingCurve::Type curve = step == 0 ? QEasingCurve::OutQuad : QEasingCurve::InOutQuad;
        for (int i = 0; i < kLength; ++i) {
            auto* move = platform::Animation::geometryAnimation(m_circles[i],
                QRect(kShakeX[step][i], kCircleY, kCircleSize, kCircleSize), kShakeStepMs, curve);
            // Each step starts where the one before ended.
            static_cast<QVariantAnimation*>(move)->setStartValue(QVariant());
            together->addAnimation(move);
        }
        steps->addAnimation(together);
    }
    platform::Animation::run(steps);
}

void PasscodeView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        // Qt's digit key codes are consecutive, so Key_7 - Key_0 gives 7, that key's index in
        // m_digits.
        numberButtonClicked(m_digits[key - Qt::Key_0]);
        return;
    }
    if (key == Qt::Key_Backspace && !m_passcode.isEmpty()) {
        // Backspace with nothing entered falls through to the base class instead of cancelling.
        okClicked();
        return;
    }
    // Escape gives up setting a passcode, as Cancel does; an unlock has no way out.
    if (key == Qt::Key_Escape && m_showCancelButton) {
        // Cleared first so that okClicked runs the ok selector rather than deleting one digit.
        setPasscode(QString());
        okClicked();
        return;
    }
    platform::View::keyPressEvent(event);
}
