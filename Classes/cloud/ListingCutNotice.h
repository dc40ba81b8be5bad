#pragma once

#include <QLabel>

// The line a cloud list shows above its rows when the service's listing was
// cut at the listing bound: it says in words that the list is incomplete.
class ListingCutNotice : public QLabel
{
    Q_OBJECT
public:
    explicit ListingCutNotice(QWidget* parent = nullptr);

    // Shown for a cut listing, hidden otherwise.
    void setCut(bool cut);
    // The height it takes above the rows at that width: 0 while hidden.
    int heightAbove(int width) const;
};
