/*
 * Keeps a grouped table in a QStandardItemModel: each top-level item is a section heading, its
 * children are the rows, and an optional footer line is the last child. A parallel list holds one
 * action per row, so row counts come from it and the footer is never counted. Rows are inserted
 * before any footer and carry their cells through setIndexWidget. Clicks on rows, taps on button
 * cells and selectRow all end in the same action lookup.
 */
#include "PropertyTable.h"

#include <memory>

#include <QEvent>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTimer>

#include "ButtonCell.h"
#include "EditableCell.h"
#include "core/Configuration.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"

namespace {

constexpr int kFooterRole = Qt::UserRole + 40;

// Tells the screen when its name field gains the focus.
class FocusWatcher : public QObject
{
public:
    // Parented to the field, so it lives as long as the field does.
    FocusWatcher(QLineEdit* field, std::function<void()> onFocus)
        : QObject(field)
        , m_onFocus(std::move(onFocus))
    {
        field->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn && m_onFocus)
            m_onFocus();
        // Returns false so the focus event still reaches the field.
        return false;
    }

private:
    std::function<void()> m_onFocus;
};

} // namespace

PropertyTable::PropertyTable(QObject* parent)
    : QObject(parent)
{
    Configuration& configuration = Configuration::current();
    m_tableView = new platform::TableView(platform::TableView::Style::Grouped);
    m_tableView->setObjectName(QStringLiteral("propertiesTableView"));
    m_tableView->setBackgroundColor(configuration.backgroundColor());
    m_tableView->setSeparatorColor(configuration.separatorColor());
    m_tableView->setTextColor(configuration.textColor());
    m_model = new QStandardItemModel(this);
    m_tableView->setModel(m_model);
    connect(m_tableView, &platform::TableView::rowSelected, this, [this](const QModelIndex& index) {
        // Only child rows act; a section heading has no parent and is ignored.
        if (index.parent().isValid())
            selectRow(index.parent().row(), index.row());
    });
}

platform::TableView* PropertyTable::tableView() const
{
    return m_tableView;
}

int PropertyTable::addSection(const QString& header)
{
    auto* heading = new QStandardItem(header);
    heading->setFlags(Qt::ItemIsEnabled);
    m_model->appendRow(heading);
    m_actions.append(QList<std::function<void()>>());
    m_footers.append(QString());
    // Sections are the top-level rows, so the new one is the last index; its action list and
    // footer are appended in step.
    return m_model->rowCount() - 1;
}

QStandardItem* PropertyTable::sectionItem(int section) const
{
    return m_model->item(section);
}

EditableCell* PropertyTable::addEditableRow(int section, const QString& reuseIdentifier,
    std::function<void()> didBeginEditing, std::function<void()> shouldReturn)
{
    auto* row = new QStandardItem;
    row->setFlags(Qt::ItemIsEnabled);
    // Inserted at the row count, which leaves out the footer, so a footer stays last. The section
    // must come from addSection.
    sectionItem(section)->insertRow(numberOfRows(section), row);
    // An empty action keeps the action indices aligned with the rows.
    m_actions[section].append(nullptr);
    auto* cell = new EditableCell(platform::TableViewCell::Style::Default, reuseIdentifier);
    QLineEdit* field = cell->textField();
    // Shared by the copies of the lambda, so the text is selected only on the first focus.
    auto selected = std::make_shared<bool>(false);
    new FocusWatcher(field, [field, selected, didBeginEditing = std::move(didBeginEditing)] {
        if (!*selected) {
            *selected = true;
            // Once the focus has settled: a click would otherwise put the
            // cursor over the selection.
            QTimer::singleShot(0, field, [field] { field->selectAll(); });
        }
        if (didBeginEditing)
            didBeginEditing();
    });
    connect(field, &QLineEdit::returnPressed, this, std::move(shouldReturn));
    m_tableView->setIndexWidget(row->index(), cell);
    // Expanded again so the new child row shows.
    m_tableView->expandAll();
    return cell;
}

ButtonCell* PropertyTable::addButtonRow(int section, const QString& title, std::function<void()> action)
{
    auto* row = new QStandardItem(title);
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // The index is fixed here and captured by the tap handler: after a name row and one button,
    // the next button is row 2.
    const int index = numberOfRows(section);
    sectionItem(section)->insertRow(index, row);
    m_actions[section].append(std::move(action));
    auto* cell = new ButtonCell(platform::TableViewCell::Style::Default, QStringLiteral("buttonCell"));
    cell->setText(title);
    connect(
        cell, &platform::TableViewCell::tapped, this, [this, section, index] { selectRow(section, index); });
    m_tableView->setIndexWidget(row->index(), cell);
    m_tableView->expandAll();
    return cell;
}

void PropertyTable::setFooter(int section, const QString& text)
{
    QStandardItem* heading = sectionItem(section);
    const int rows = numberOfRows(section);
    // A child beyond the rows is the old footer, removed before a new one is added.
    if (heading->rowCount() > rows)
        heading->removeRow(rows);
    m_footers[section] = text;
    if (text.isEmpty())
        return;
    auto* line = new QStandardItem(text);
    line->setFlags(Qt::NoItemFlags);
    line->setData(true, kFooterRole);
    QFont font = m_tableView->font();
    font.setPixelSize(13);
    line->setFont(font);
    line->setForeground(QColor(Qt::gray));
    heading->appendRow(line);
    m_tableView->expandAll();
}

QString PropertyTable::footer(int section) const
{
    // Out-of-range sections answer an empty footer, as numberOfRows answers 0.
    return section >= 0 && section < m_footers.size() ? m_footers.at(section) : QString();
}

int PropertyTable::numberOfSections() const
{
    return m_model->rowCount();
}

int PropertyTable::numberOfRows(int section) const
{
    return section >= 0 && section < m_actions.size() ? int(m_actions.at(section).size()) : 0;
}

void PropertyTable::popScreen(platform::ViewController* screen)
{
    platform::NavigationController* navigation = screen->navigationController();
    // Popped only when the screen is on top; a screen lower in the stack, or one without a
    // navigation controller, is left alone.
    if (navigation && !navigation->viewControllers().isEmpty()
        && navigation->viewControllers().last() == screen)
        navigation->popViewController(true);
}

void PropertyTable::selectRow(int section, int row)
{
    // The footer line and unknown sections fall outside the row count and do nothing.
    if (row < 0 || row >= numberOfRows(section))
        return;
    // Copied so it stays alive even if running it changes the action lists.
    const std::function<void()> action = m_actions.at(section).at(row);
    if (QStandardItem* item = sectionItem(section)->child(row); item && m_tableView)
        m_tableView->deselectRow(item->index());
    if (action)
        action();
}
