#pragma once

#include <QPointer>
#include <QString>

#include "View.h"

class QLabel;

namespace platform {

// One row of a table: a content view with an image, a text label and a
// detail label, a background and a selected background, an accessory, and
// the selection and editing states the table sets. Subclasses adjust
// layoutSubviews() and setSelected().
class TableViewCell : public View
{
    Q_OBJECT
public:
    enum class Style { Default, Value1, Value2, Subtitle };
    enum class SelectionStyle { None, Blue, Gray };
    enum class AccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
    enum class EditingStyle { None, Delete, Insert };

    static constexpr int kDefaultHeight = 44;

    explicit TableViewCell(
        Style style = Style::Default, const QString& reuseIdentifier = {}, QWidget* parent = nullptr);

    Style style() const { return m_style; }
    QString reuseIdentifier() const { return m_reuseIdentifier; }

    View* contentView() const { return m_contentView; }
    QLabel* textLabel() const { return m_textLabel; }
    QLabel* detailTextLabel() const { return m_detailTextLabel; }
    QLabel* imageView() const { return m_imageView; }

    QWidget* backgroundView() const { return m_backgroundView; }
    void setBackgroundView(QWidget* view);
    QWidget* selectedBackgroundView() const { return m_selectedBackgroundView; }
    void setSelectedBackgroundView(QWidget* view);

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected, bool animated);
    SelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(SelectionStyle style) { m_selectionStyle = style; }

    bool isEditing() const { return m_editing; }
    virtual void setEditing(bool editing, bool animated);
    EditingStyle editingStyle() const { return m_editingStyle; }
    void setEditingStyle(EditingStyle style) { m_editingStyle = style; }

    AccessoryType accessoryType() const { return m_accessoryType; }
    // A view of the caller's at the row's right edge, centred vertically, in
    // place of the accessory type's mark; the cell owns it. None removes it.
    QWidget* accessoryView() const { return m_customAccessoryView; }
    void setAccessoryView(QWidget* view);

    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled);

    // Lays the parts out again (also after every resize).
    void setNeedsLayout();

signals:
    // A click on the row (the table turns it into a selection).
    void tapped();

protected:
    void layoutSubviews() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // A cell given a focus policy is framed while it has the focus, and
    // Return or Space tap it.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The base layout of the parts; subclasses that replace layoutSubviews()
    // may call it.
    void layoutBase();

private:
    Style m_style;
    QString m_reuseIdentifier;
    View* m_contentView = nullptr;
    QLabel* m_textLabel = nullptr;
    QLabel* m_detailTextLabel = nullptr;
    QLabel* m_imageView = nullptr;
    QLabel* m_accessoryView = nullptr;
    QPointer<QWidget> m_customAccessoryView;
    QPointer<QWidget> m_backgroundView;
    QPointer<QWidget> m_selectedBackgroundView;
    bool m_selected = false;
    bool m_editing = false;
    bool m_pressed = false;
    bool m_userInteractionEnabled = true;
    QWidget* m_focusFrame = nullptr;
    SelectionStyle m_selectionStyle = SelectionStyle::Blue;
    EditingStyle m_editingStyle = EditingStyle::Delete;
    AccessoryType m_accessoryType = AccessoryType::None;
};

} // namespace platform
