#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QVariantList>

namespace platform {

class ViewController;

// One action the share sheet offers on its items. The sheet asks whether it
// can act on them, prepares it with them, then either presents the screen it
// gives or has it perform. Either way the activity reports its end once with
// activityDidFinish(), from whichever of its screens or steps ends last.
class Activity : public QObject
{
    Q_OBJECT
public:
    // Share activities send the items somewhere; actions act on them here.
    enum class Category { Action, Share };

    explicit Activity(QObject* parent = nullptr);
    ~Activity() override;

    virtual Category activityCategory() const { return Category::Action; }
    // Tells this activity apart from every other one.
    virtual QString activityType() const = 0;
    virtual QString activityTitle() const = 0;
    virtual QIcon activityImage() const = 0;
    virtual bool canPerformWithActivityItems(const QVariantList& items) const = 0;
    virtual void prepareWithActivityItems(const QVariantList& items);
    // The screen that carries the activity out, handed to the sheet, which
    // presents it; none for an activity that performs without one.
    virtual ViewController* activityViewController();
    // Carries the activity out without a screen; the default finishes at once.
    virtual void performActivity();

    // Reports the end of the activity's work; later calls are ignored.
    void activityDidFinish(bool completed);
    bool isFinished() const { return m_finished; }

signals:
    void finished(bool completed);

private:
    bool m_finished = false;
};

} // namespace platform
