/*
 * Builds the back menu as an action sheet whose Save, Save As and Discard buttons run the matching
 * actions, while Cancel runs none.
 */
#include "DocumentBackMenu.h"

#include <QPointer>

#include "core/Localization.h"
#include "ui/ActionSheet.h"

namespace DocumentBackMenu {

void show(QWidget* view, const QString& title, QObject* context, Actions actions)
{
    auto* sheet = new platform::ActionSheet(title, nullptr,
        Localization::localizedString(QStringLiteral("Cancel")), QString(),
        {Localization::localizedString(QStringLiteral("Save")),
            Localization::localizedString(QStringLiteral("Save As")),
            Localization::localizedString(QStringLiteral("Discard"))},
        context);
    // The guard drops a choice that arrives after the context is gone.
    QPointer<QObject> guard(context);
    QObject::connect(sheet, &platform::ButtonChoice::clicked, context, [guard, actions](int index) {
        if (!guard)
            return;
        const std::function<void()>* chosen[] = {&actions.save, &actions.saveAs, &actions.discard};
        // Index 0 is Save, 1 Save As and 2 Discard; any other index, or an action left empty, does
        // nothing.
        if (index >= 0 && index < 3 && *chosen[index])
            (*chosen[index])();
    });
    sheet->showInView(view);
}

} // namespace DocumentBackMenu
