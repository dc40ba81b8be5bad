/*
 * Lists the formula names and, right below the one last clicked, one extra row showing that
 * formula's description with a "Use" button. m_descriptionRow holds the list index of that extra
 * row, or nothing before the first click, and every row index is mapped through it to an index
 * into Formula::formulaNames(). A click on a name moves the description row and rebuilds the whole
 * list through reloadRows(). "Use" hands the selected name to m_selector, when one is set, and
 * pops this screen.
 */
#include "FormulaViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "core/Localization.h"
#include "spreadsheet/Formula.h"
#include "ui/NavigationController.h"
#include "ui/View.h"

namespace {

constexpr int nameRowHeight = 44;
constexpr int descriptionRowHeight = 110;

} // namespace

FormulaViewController::FormulaViewController(QObject* parent)
    : platform::ViewController(parent)
{
    setTitle(QStringLiteral("Formula Wizard"));
}

int FormulaViewController::numberOfRows() const
{
    // One extra row while a description is shown.
    return int(Formula::formulaNames().size()) + (m_descriptionRow ? 1 : 0);
}

int FormulaViewController::heightForRow(int row) const
{
    // An empty optional never equals a row, so before any selection every row has the name height.
    return m_descriptionRow == row ? descriptionRowHeight : nameRowHeight;
}

QString FormulaViewController::textForRow(int row) const
{
    const QStringList& names = Formula::formulaNames();
    if (m_descriptionRow == row)
        return Formula::formulas().value(names.value(row - 1));
    // Rows after the description shift back by one: with the description at row 3, row 4 shows
    // name 3.
    const int index = m_descriptionRow && row > *m_descriptionRow ? row - 1 : row;
    return names.value(index);
}

void FormulaViewController::didSelectRow(int row)
{
    // Clicks on the description itself and rows outside the list are ignored.
    if (m_descriptionRow == row || row < 0 || row >= numberOfRows())
        return;
    // Example: with the description at 3 (name 2), a click on row 5 picks name 4 and puts the
    // description at 5; a click on row 1 picks name 1 and puts it at 2.
    const bool above = m_descriptionRow && *m_descriptionRow < row;
    m_selectedFormula = Formula::formulaNames().value(above ? row - 1 : row);
    m_descriptionRow = above ? row : row + 1;
    reloadRows();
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
    // The list fills the view and resizes with it.
    m_formulaTableView = new QListWidget(view());
    m_formulaTableView->setGeometry(view()->rect());
    platform::setAutoresizingMask(m_formulaTableView, platform::FlexibleSize);
    connect(m_formulaTableView, &QListWidget::itemClicked, this,
        [this](QListWidgetItem* item) { didSelectRow(m_formulaTableView->row(item)); });
    reloadRows();
}

void FormulaViewController::reloadRows()
{
    // Rows are built only once viewDidLoad has made the list.
    if (!m_formulaTableView)
        return;
    m_formulaTableView->clear();
    for (int row = 0; row < numberOfRows(); ++row) {
        auto* item = new QListWidgetItem(m_formulaTableView);
        item->setSizeHint(QSize(0, heightForRow(row)));
        if (m_descriptionRow != row) {
            item->setText(textForRow(row));
            continue;
        }
        // Enabled but not selectable, so it shows no selection highlight.
        item->setFlags(Qt::ItemIsEnabled);
        auto* cell = new QWidget;
        cell->setAutoFillBackground(true);
        QPalette palette = cell->palette();
        palette.setColor(QPalette::Window, QColor::fromRgbF(239 / 255.0f, 239 / 255.0f, 244 / 255.0f));
        cell->setPalette(palette);
        auto* layout = new QHBoxLayout(cell);
        auto* label = new QLabel(textForRow(row));
        label->setWordWrap(true);
        QFont font = label->font();
        font.setPixelSize(11);
        label->setFont(font);
        // The description is capped at five lines of its font.
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * 5);
        auto* use = new QPushButton(Localization::localizedString(QStringLiteral("Use")));
        use->setFixedSize(44, 44);
        connect(use, &QPushButton::clicked, this, &FormulaViewController::useClicked);
        layout->addWidget(label, 1);
        layout->addWidget(use);
        m_formulaTableView->setItemWidget(item, cell);
    }
}
