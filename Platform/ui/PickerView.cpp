/*
 * Shows a data source's components as side-by-side list widgets, one per component.
 * reloadAllComponents() rebuilds all of them whenever the data source or the delegate is set. Row
 * titles, fonts and column widths come from the delegate. The delegate hears of a row change only
 * when it did not come from selectRow(), which raises a flag that each column's handler checks.
 */
#include "PickerView.h"

#include <QHBoxLayout>
#include <QListWidget>

namespace platform {

PickerView::PickerView(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
}

void PickerView::setDataSource(PickerViewDataSource* dataSource)
{
    m_dataSource = dataSource;
    reloadAllComponents();
}

void PickerView::setDelegate(PickerViewDelegate* delegate)
{
    m_delegate = delegate;
    reloadAllComponents();
}

void PickerView::setShowsSelectionIndicator(bool shows)
{
    m_showsSelectionIndicator = shows;
    // Without the indicator, the chosen row keeps the plain background.
    const QString style
        = shows ? QString() : QStringLiteral("QListWidget::item:selected { background: transparent; }");
    for (QListWidget* column : std::as_const(m_columns))
        column->setStyleSheet(style);
}

void PickerView::reloadAllComponents()
{
    // Each column's chosen row is saved before the columns are deleted, so a reload keeps choices
    // wherever the new column is long enough.
    QList<int> selected;
    for (QListWidget* column : std::as_const(m_columns))
        selected.append(column->currentRow());
    qDeleteAll(m_columns);
    m_columns.clear();
    PickerViewDataSource* source = m_dataSource.get();
    PickerViewDelegate* delegate = m_delegate.get();
    // Without a data source, the picker is left with no columns.
    if (!source)
        return;
    // Negative counts from the data source are read as zero.
    const int components = qMax(0, source->numberOfComponentsInPickerView(this));
    for (int component = 0; component < components; ++component) {
        auto* column = new QListWidget(this);
        column->setSelectionMode(QAbstractItemView::SingleSelection);
        column->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        const int rows = qMax(0, source->pickerViewNumberOfRowsInComponent(this, component));
        for (int row = 0; row < rows; ++row) {
            auto* item = new QListWidgetItem(column);
            std::optional<PickerViewDelegate::AttributedTitle> attributed
                = delegate ? delegate->pickerViewAttributedTitleForRow(this, row, component) : std::nullopt;
            if (attributed) {
                item->setText(attributed->text);
                if (attributed->font)
                    item->setFont(*attributed->font);
            } else if (delegate) {
                item->setText(delegate->pickerViewTitleForRow(this, row, component));
            }
        }
        const int width = delegate ? delegate->pickerViewWidthForComponent(this, component) : 0;
        // A width of zero or less leaves the column to the layout, which shares the room.
        if (width > 0)
            column->setFixedWidth(width);
        // A saved row past the new column's end is dropped. The connection below is made only
        // after this, so restoring a choice never reaches the delegate.
        if (component < selected.size() && selected[component] < rows)
            column->setCurrentRow(selected[component]);
        connect(column, &QListWidget::currentRowChanged, this, [this, component](int row) {
            if (!m_selectingFromCode && row >= 0)
                rowActivated(component, row);
        });
        if (!m_showsSelectionIndicator)
            column->setStyleSheet(QStringLiteral("QListWidget::item:selected { background: transparent; }"));
        layout()->addWidget(column);
        m_columns.append(column);
    }
}

int PickerView::numberOfRowsInComponent(int component) const
{
    return component >= 0 && component < m_columns.size() ? m_columns[component]->count() : 0;
}

QString PickerView::titleForRow(int row, int component) const
{
    if (row < 0 || row >= numberOfRowsInComponent(component))
        return QString();
    return m_columns[component]->item(row)->text();
}

QFont PickerView::fontForRow(int row, int component) const
{
    // Out of range, this gives the picker's own font.
    if (row < 0 || row >= numberOfRowsInComponent(component))
        return font();
    return m_columns[component]->item(row)->font();
}

int PickerView::selectedRowInComponent(int component) const
{
    return component >= 0 && component < m_columns.size() ? m_columns[component]->currentRow() : -1;
}

void PickerView::selectRow(int row, int component, bool)
{
    if (row < 0 || row >= numberOfRowsInComponent(component))
        return;
    // While the flag is set, the column's handler skips the delegate.
    m_selectingFromCode = true;
    m_columns[component]->setCurrentRow(row);
    m_columns[component]->scrollToItem(m_columns[component]->item(row), QAbstractItemView::PositionAtCenter);
    m_selectingFromCode = false;
}

void PickerView::chooseRow(int row, int component)
{
    if (row < 0 || row >= numberOfRowsInComponent(component))
        return;
    // Choosing the row that is already current emits no currentRowChanged, so the delegate is told
    // directly. Otherwise the handler connected in reloadAllComponents() tells it.
    if (m_columns[component]->currentRow() == row)
        rowActivated(component, row);
    else
        m_columns[component]->setCurrentRow(row);
}

void PickerView::rowActivated(int component, int row)
{
    if (PickerViewDelegate* delegate = m_delegate.get())
        delegate->pickerViewDidSelectRow(this, row, component);
}

} // namespace platform
