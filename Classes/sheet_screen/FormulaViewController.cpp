/*
 * Lists the formula names with at most one description row, opened below the chosen name and
 * holding a Use button that passes the name to m_selector and pops the controller.
 * m_descriptionRow is the description's place in the row numbering that numberOfRows, heightForRow
 * and textForRow share. The list widget's items carry a kind and a serial, so an item still
 * closing under animation is found by its serial and not counted as a row. didSelectRow sets the
 * chosen name and row, then moveDescriptionRow closes the old item and inserts the new one.
 */
#include "FormulaViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVariantAnimation>

#include "core/Localization.h"
#include "spreadsheet/Formula.h"
#include "ui/Animation.h"
#include "ui/NavigationController.h"
#include "ui/View.h"

namespace {

// Row heights in pixels; the animation length in milliseconds.
constexpr int nameRowHeight = 44;
constexpr int descriptionRowHeight = 110;
constexpr int rowAnimationMs = 250;

// A list row's kind: a name's index (0 or more), the open description, or a
// description closing; and its description's serial number.
constexpr int kindRole = Qt::UserRole;
constexpr int serialRole = Qt::UserRole + 1;
constexpr int descriptionKind = -1;
constexpr int closingKind = -2;

} // namespace

FormulaViewController::FormulaViewController(QObject* parent)
    : platform::ViewController(parent)
{
    setTitle(QStringLiteral("Formula Wizard"));
}

int FormulaViewController::numberOfRows() const
{
    // The name rows, plus one while a description is open.
    return int(Formula::formulaNames().size()) + (m_descriptionRow ? 1 : 0);
}

int FormulaViewController::heightForRow(int row) const
{
    return m_descriptionRow == row ? descriptionRowHeight : nameRowHeight;
}

QString FormulaViewController::textForRow(int row) const
{
    const QStringList& names = Formula::formulaNames();
    // The description lies just below its name, so row - 1 gives that name's index.
    if (m_descriptionRow == row)
        return Formula::formulas().value(names.value(row - 1));
    // Example: with the description at row 3, below name 2, row 4 shows name 3.
    const int index = m_descriptionRow && row > *m_descriptionRow ? row - 1 : row;
    return names.value(index);
}

void FormulaViewController::didSelectRow(int row)
{
    // Clicks on the description itself or outside the rows are ignored.
    if (m_descriptionRow == row || row < 0 || row >= numberOfRows())
        return;
    // Example: with the description at row 2, a click on row 5 picks name 4, which sits at row 4
    // once the old description closes, so the new description becomes row 5.
    const bool above = m_descriptionRow && *m_descriptionRow < row;
    m_selectedFormula = Formula::formulaNames().value(above ? row - 1 : row);
    m_descriptionRow = above ? row : row + 1;
    moveDescriptionRow();
}

void FormulaViewController::useClicked()
{
    if (m_selector)
        m_selector(m_selectedFormula);
    if (navigationController())
        navigationController()->popViewController(true);
}

void FormulaViewController::viewDidLoad()
{
    m_formulaTableView = new QListWidget(view());
    m_formulaTableView->setGeometry(view()->rect());
    platform::setAutoresizingMask(m_formulaTableView, platform::FlexibleSize);
    // A name's index maps back to its row: names at or past the description row sit one lower.
    // Closing items match neither branch.
    connect(m_formulaTableView, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // Rows are told by the name they show: a closing row is no row.
        const int kind = item->data(kindRole).toInt();
        if (kind == descriptionKind && m_descriptionRow)
            didSelectRow(*m_descriptionRow);
        else if (kind >= 0)
            didSelectRow(kind + (m_descriptionRow && kind >= *m_descriptionRow ? 1 : 0));
    });
    const QStringList& names = Formula::formulaNames();
    for (int index = 0; index < names.size(); ++index) {
        auto* item = new QListWidgetItem(names[index], m_formulaTableView);
        item->setData(kindRole, index);
        item->setSizeHint(QSize(0, nameRowHeight));
    }
    // A description already open when the view loads appears at full height at once.
    if (m_descriptionRow)
        insertDescriptionItem(false);
}

QListWidgetItem* FormulaViewController::itemWithSerial(int serial) const
{
    for (int i = 0; i < m_formulaTableView->count(); ++i) {
        QListWidgetItem* item = m_formulaTableView->item(i);
        if (item->data(serialRole).toInt() == serial)
            return item;
    }
    return nullptr;
}

void FormulaViewController::moveDescriptionRow()
{
    if (!m_formulaTableView)
        return;
    // The open row closes and the new one opens below its name, both at once.
    for (int i = 0; i < m_formulaTableView->count(); ++i) {
        QListWidgetItem* item = m_formulaTableView->item(i);
        if (item->data(kindRole).toInt() != descriptionKind)
            continue;
        item->setData(kindRole, closingKind);
        animateRowHeight(item->data(serialRole).toInt(), item->sizeHint().height(), 0,
            [list = m_formulaTableView](
                QListWidgetItem* closed) { delete list->takeItem(list->row(closed)); });
    }
    insertDescriptionItem(true);
}

void FormulaViewController::insertDescriptionItem(bool animated)
{
    // The new item goes just after its name's item, or at the list's end when no item matches.
    const int nameIndex = Formula::formulaNames().indexOf(m_selectedFormula);
    int position = m_formulaTableView->count();
    for (int i = 0; i < m_formulaTableView->count(); ++i) {
        if (m_formulaTableView->item(i)->data(kindRole).toInt() == nameIndex) {
            position = i + 1;
            break;
        }
    }
    auto* item = new QListWidgetItem;
    // Enabled but not selectable, so a click does not highlight it.
    item->setFlags(Qt::ItemIsEnabled);
    item->setData(kindRole, descriptionKind);
    // Each description item gets a new serial, so an animation finds its item even after rows
    // above it are removed.
    item->setData(serialRole, ++m_lastSerial);
    // An animated item starts at height 0 and grows to full height.
    item->setSizeHint(QSize(0, animated ? 0 : descriptionRowHeight));
    m_formulaTableView->insertItem(position, item);
    m_formulaTableView->setItemWidget(
        item, makeDescriptionCell(Formula::formulas().value(m_selectedFormula)));
    if (animated)
        animateRowHeight(m_lastSerial, 0, descriptionRowHeight, {});
}

QWidget* FormulaViewController::makeDescriptionCell(const QString& text)
{
    auto* cell = new QWidget;
    cell->setAutoFillBackground(true);
    QPalette palette = cell->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(239 / 255.0f, 239 / 255.0f, 244 / 255.0f));
    cell->setPalette(palette);
    auto* layout = new QHBoxLayout(cell);
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(11);
    label->setFont(font);
    // The label is capped at five lines of its font.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * 5);
    auto* use = new QPushButton(Localization::localizedString(QStringLiteral("Use")));
    use->setFixedSize(44, 44);
    connect(use, &QPushButton::clicked, this, &FormulaViewController::useClicked);
    layout->addWidget(label, 1);
    layout->addWidget(use);
    return cell;
}

void FormulaViewController::animateRowHeight(
    int serial, int from, int to, std::function<void(QListWidgetItem*)> done)
{
    // The QPointer turns to null if the list is destroyed while the animation runs.
    QPointer<QListWidget> list(m_formulaTableView);
    auto resize = [this, list, serial](int height) -> QListWidgetItem* {
        // The item is looked up by serial on each step; once removed, nothing is resized.
        QListWidgetItem* item = list ? itemWithSerial(serial) : nullptr;
        if (!item)
            return nullptr;
        item->setSizeHint(QSize(0, height));
        // Laying out the items at once makes the new height show on this very frame.
        list->doItemsLayout();
        return item;
    };
    // Parented to the list, so the animation is destroyed with it.
    auto* animation = new QVariantAnimation(m_formulaTableView);
    animation->setDuration(rowAnimationMs);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // The list is the connection's context, so the steps stop once the list is gone.
    connect(animation, &QVariantAnimation::valueChanged, m_formulaTableView,
        [resize](const QVariant& height) { resize(height.toInt()); });
    // Stopped or not, the row ends at its final height.
    platform::Animation::run(animation, [resize, to, done = std::move(done)](bool) {
        // done runs only when the item still exists; for a closing item it takes it out of the
        // list and deletes it.
        if (QListWidgetItem* item = resize(to); item && done)
            done(item);
    });
}
