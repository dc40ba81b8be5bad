#pragma once

#include <QLineEdit>

namespace platform {

// A search field that reports every change of its text.
class SearchBar : public QLineEdit
{
    Q_OBJECT
public:
    explicit SearchBar(QWidget* parent = nullptr);

    // Gives up the keyboard focus.
    void resignFirstResponder();

signals:
    void textDidChange(const QString& text);
};

} // namespace platform
