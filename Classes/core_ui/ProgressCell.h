#pragma once

#include "ui/TableViewCell.h"

class QProgressBar;

// A table row with a title above a thin progress bar along its bottom.
class ProgressCell : public platform::TableViewCell
{
    Q_OBJECT
public:
    explicit ProgressCell(
        Style style = Style::Default, const QString& reuseIdentifier = {}, QWidget* parent = nullptr);
    // The frame is not used: the same as the default style.
    ProgressCell(const QRect& frame, const QString& reuseIdentifier, QWidget* parent = nullptr);

    void setText(const QString& title);
    QProgressBar* progressView() const { return m_progressView; }
    void setProgressView(QProgressBar* progressView);

protected:
    void layoutSubviews() override;

private:
    QProgressBar* m_progressView = nullptr;
};
