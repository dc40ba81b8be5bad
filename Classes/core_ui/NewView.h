#pragma once

#include <array>
#include <functional>

#include <QList>
#include <QString>

#include "ui/View.h"

class QLabel;
class QPushButton;

// The browser's "Create:" panel: seven buttons in rows of three, a last row
// that is not full sharing the width among its buttons. A button fades the
// panel out and runs its handler on the next pass of the event loop; a
// button without a handler only hides the panel. While it fades out, no
// other button is taken.
class NewView : public platform::View
{
    Q_OBJECT
public:
    // The buttons, in the order the panel shows them.
    enum class Item { Document, Spreadsheet, Scan, Photo, Drawing, Audio, Folder };
    static constexpr int kItemCount = 7;
    static constexpr int kHeight = 334;
    using Handler = std::function<void(NewView*)>;

    // A panel as wide as its image "plusWindow" (none: zero wide).
    explicit NewView(QWidget* parent = nullptr);
    NewView(const QRect& frame, QWidget* parent = nullptr);

    void setClickedHandler(Item item, Handler handler);
    int columns() const { return m_columns; }
    QList<QPushButton*> buttons() const { return m_buttons; }
    QPushButton* button(Item item) const;

    QPushButton* addButtonWithTitle(const QString& title, const QString& icon, Item item);
    // The button's action: the handler, then the fade.
    void buttonClicked(Item item);

protected:
    void layoutSubviews() override;

private:
    void build();

    QLabel* m_backgroundView = nullptr;
    QList<QPushButton*> m_buttons;
    QList<Item> m_items; // the item of each button
    std::array<Handler, kItemCount> m_handlers;
    int m_columns = 3;
    // A button was chosen: the panel fades out.
    bool m_fadingOut = false;
};
