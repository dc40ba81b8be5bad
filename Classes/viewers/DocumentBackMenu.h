#pragma once

#include <functional>

#include <QString>

class QObject;
class QWidget;

// The back menu of the picture and sound screens: Save, Save As and
// Discard, and Cancel, which does nothing.
namespace DocumentBackMenu {

struct Actions
{
    std::function<void()> save;
    std::function<void()> saveAs;
    std::function<void()> discard;
};

// Shown in `view`; the actions run while `context` lives.
void show(QWidget* view, const QString& title, QObject* context, Actions actions);

} // namespace DocumentBackMenu
