#pragma once

#include <QStringList>

#include "SideMenuDelegate.h"
#include "ui/ViewController.h"

class QPlainTextEdit;

// The About screen: the application's about texts, read-only, one after
// another.
class AboutViewController : public platform::ViewController, public SideMenuDelegate
{
    Q_OBJECT
public:
    explicit AboutViewController(QObject* parent = nullptr);

    // The bundle resources shown, in order (type "txt").
    static QStringList resourceNames();
    // The joined texts of `resourceRoot`/<name>.txt; a missing file or one
    // that is not UTF-8 adds nothing.
    static QString aboutText(const QString& resourceRoot = QStringLiteral(":"));

    QPlainTextEdit* textView() const { return m_textView; }

    void updateBackButton();

protected:
    void viewDidLoad() override;

private:
    QPlainTextEdit* m_textView = nullptr;
};
