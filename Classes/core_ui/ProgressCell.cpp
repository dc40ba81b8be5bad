/*
 * Styles a table cell with a centred bold black title and a progress bar along the bottom of its
 * content view, placed again on every layout pass.
 */
#include "ProgressCell.h"

#include <QLabel>
#include <QProgressBar>

ProgressCell::ProgressCell(Style style, const QString& reuseIdentifier, QWidget* parent)
    : platform::TableViewCell(style, reuseIdentifier, parent)
{
    auto* bar = new QProgressBar(contentView());
    bar->setTextVisible(false);
    // A range of 0 to 1000 counts in thousandths: a value of 250 fills a quarter.
    bar->setRange(0, 1000);
    bar->setValue(0);
    setProgressView(bar);

    QLabel* title = textLabel();
    QFont font = title->font();
    font.setBold(true);
    font.setPixelSize(14);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    title->setPalette(pal);
    // Only the views that are platform views get the default-constructed colour; any others are
    // left unchanged.
    for (QWidget* view : {static_cast<QWidget*>(contentView()), selectedBackgroundView(), backgroundView()}) {
        if (auto* plain = qobject_cast<platform::View*>(view))
            plain->setBackgroundColor(QColor());
    }
    setBackgroundColor(QColor());
    layoutSubviews();
}

ProgressCell::ProgressCell(const QRect&, const QString& reuseIdentifier, QWidget* parent)
    : ProgressCell(Style::Default, reuseIdentifier, parent)
{
}

void ProgressCell::setText(const QString& title)
{
    textLabel()->setText(title);
}

void ProgressCell::setProgressView(QProgressBar* progressView)
{
    m_progressView = progressView;
    layoutSubviews();
}

void ProgressCell::layoutSubviews()
{
    platform::TableViewCell::layoutSubviews();
    if (!m_progressView)
        return;
    const QRect content = contentView()->rect();
    // Inset 20 from each side and 12 high at the bottom: a 320 x 44 content view gives (20, 32,
    // 280, 12).
    m_progressView->setGeometry(20, content.height() - 12, content.width() - 40, 12);
}
