#pragma once

#include <optional>

#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

#include "DelegatePointer.h"

class QListWidget;

namespace platform {

class PickerView;

// What a picker shows: its columns ("components") and their rows.
class PickerViewDataSource
{
public:
    virtual ~PickerViewDataSource() = default;
    virtual int numberOfComponentsInPickerView(PickerView* pickerView) = 0;
    virtual int pickerViewNumberOfRowsInComponent(PickerView* pickerView, int component) = 0;
};

// How rows look and what a choice does.
class PickerViewDelegate
{
public:
    // A row title drawn in a font of its own.
    struct AttributedTitle
    {
        QString text;
        std::optional<QFont> font; // none: the picker's own font
    };

    virtual ~PickerViewDelegate() = default;
    virtual QString pickerViewTitleForRow(PickerView* pickerView, int row, int component) = 0;
    // Preferred over the plain title when it gives one.
    virtual std::optional<AttributedTitle> pickerViewAttributedTitleForRow(
        PickerView* pickerView, int row, int component)
    {
        return std::nullopt;
    }
    // Points; 0 shares the width evenly.
    virtual int pickerViewWidthForComponent(PickerView* pickerView, int component) { return 0; }
    // The user chose a row (choices made by selectRow() are not told).
    virtual void pickerViewDidSelectRow(PickerView* pickerView, int row, int component) { }
};

// Columns of rows side by side, one row chosen in each column.
class PickerView : public QWidget
{
    Q_OBJECT
public:
    explicit PickerView(QWidget* parent = nullptr);

    PickerViewDataSource* dataSource() const { return m_dataSource.get(); }
    void setDataSource(PickerViewDataSource* dataSource);
    PickerViewDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(PickerViewDelegate* delegate);
    bool showsSelectionIndicator() const { return m_showsSelectionIndicator; }
    void setShowsSelectionIndicator(bool shows);

    // Asks the data source and the delegate again.
    void reloadAllComponents();
    int numberOfComponents() const { return int(m_columns.size()); }
    int numberOfRowsInComponent(int component) const;
    // The title shown in a row (for tests and accessibility).
    QString titleForRow(int row, int component) const;
    QFont fontForRow(int row, int component) const;

    // -1 when no row is chosen.
    int selectedRowInComponent(int component) const;
    // Chooses a row from code; the delegate is not told. Out of range: ignored.
    void selectRow(int row, int component, bool animated = false);
    // Acts as the user choosing a row (tests and keyboard use).
    void chooseRow(int row, int component);

private:
    void rowActivated(int component, int row);

    DelegatePointer<PickerViewDataSource> m_dataSource;
    DelegatePointer<PickerViewDelegate> m_delegate;
    QList<QListWidget*> m_columns;
    bool m_showsSelectionIndicator = false;
    bool m_selectingFromCode = false;
};

} // namespace platform
