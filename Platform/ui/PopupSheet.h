#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace platform {

class BarButtonItem;

// A popup that carries a view of its own (a picker, say) above a "Done"
// button, shown beside the control that asked for it. Unlike an action sheet
// it is kept after it closes, so it can be shown again with its view as it
// was. Closing it by Done or by clicking elsewhere emits dismissed().
class PopupSheet : public QFrame
{
    Q_OBJECT
public:
    explicit PopupSheet(const QString& title, const QString& doneButtonTitle, QWidget* parent = nullptr);

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    // The sheet takes `view` as its child.
    void setContentView(QWidget* view);
    QWidget* contentView() const { return m_contentView; }
    QPushButton* doneButton() const { return m_doneButton; }

    void showInView(QWidget* view);
    void showFromBarButtonItem(BarButtonItem* item);
    // Closes the sheet as a click on Done does.
    void dismiss();

signals:
    void dismissed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void popUpAt(const QPoint& globalPosition);

    QVBoxLayout* m_layout = nullptr;
    QLabel* m_titleLabel = nullptr;
    QPushButton* m_doneButton = nullptr;
    QPointer<QWidget> m_contentView;
    int m_tag = 0;
};

} // namespace platform
