#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>

class ButtonCell;
class EditableCell;
class QLineEdit;
class QModelIndex;
class QStandardItem;
class QStandardItemModel;

namespace platform {
class TableView;
class ViewController;
} // namespace platform

// The grouped table of the property screens, built once: sections with a
// heading, a name row holding a text field, button rows and an optional
// footer line.
// A click on a button row (or its selection by the keyboard) runs the row's
// action and deselects it.
class PropertyTable : public QObject
{
    Q_OBJECT
public:
    explicit PropertyTable(QObject* parent = nullptr);

    // The table, in the theme's colours; the caller places it.
    platform::TableView* tableView() const;

    // Adds a section; answers its index.
    int addSection(const QString& header);
    // Adds the name row to a section: a cell holding a text field. The
    // screen hears when the field gains the focus and when Return is pressed
    // in it (before the cell ends the editing). The first time the field
    // gains the focus its whole text is selected, so typing replaces it.
    EditableCell* addEditableRow(int section, const QString& reuseIdentifier,
        std::function<void()> didBeginEditing, std::function<void()> shouldReturn);
    ButtonCell* addButtonRow(int section, const QString& title, std::function<void()> action);
    // A line of small text under the section's rows; "" shows none.
    void setFooter(int section, const QString& text);
    QString footer(int section) const;
    int numberOfSections() const;
    int numberOfRows(int section) const; // the footer line not counted
    // Acts as a tap on the row.
    void selectRow(int section, int row);

    // Pops the screen when it is the top of its navigation stack.
    static void popScreen(platform::ViewController* screen);

private:
    QStandardItem* sectionItem(int section) const;

    QPointer<platform::TableView> m_tableView;
    QStandardItemModel* m_model = nullptr;
    QList<QList<std::function<void()>>> m_actions; // by section and row; none for the name row
    QStringList m_footers;
};
