#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "ui/ViewController.h"

class QListWidget;
class QListWidgetItem;
class QWidget;

// The formula wizard: the list of the formula language's functions; a click
// on a name opens a row under it with its usage and description and a "Use"
// button, which hands the name back and closes the wizard.
class FormulaViewController : public platform::ViewController
{
    Q_OBJECT
public:
    using Selector = std::function<void(const QString& name)>;

    explicit FormulaViewController(QObject* parent = nullptr);

    // What "Use" calls with the chosen name.
    void setSelector(Selector selector) { m_selector = std::move(selector); }
    QString selectedFormula() const { return m_selectedFormula; }
    // The row of the open description, if one is open.
    std::optional<int> lastDescriptionRow() const { return m_descriptionRow; }

    int numberOfRows() const;
    int heightForRow(int row) const;
    // The function name shown in a row, or the description text in the open row.
    QString textForRow(int row) const;
    // A click on a row: opens the description under that name.
    void didSelectRow(int row);
    void useClicked();

    QListWidget* formulaTableView() const { return m_formulaTableView; }

protected:
    void viewDidLoad() override;

private:
    // The description row follows the chosen name: the open one closes and
    // the new one opens, animated.
    void moveDescriptionRow();
    void insertDescriptionItem(bool animated);
    QWidget* makeDescriptionCell(const QString& text);
    void animateRowHeight(int serial, int from, int to, std::function<void(QListWidgetItem*)> done);
    QListWidgetItem* itemWithSerial(int serial) const;

    QListWidget* m_formulaTableView = nullptr;
    std::optional<int> m_descriptionRow;
    QString m_selectedFormula;
    Selector m_selector;
    int m_lastSerial = 0;
};
