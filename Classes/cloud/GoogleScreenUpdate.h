#pragma once

#include <functional>

class QObject;
class QString;

// How the cloud documents screens hear from the client. The client tells its
// delegate after every step, often several in one turn of the event loop; a
// screen redraws once for them all, on the next turn, and only while it is
// alive. The outcome of an operation shows as a "Notice".
class GoogleScreenUpdate
{
public:
    // Runs `redraw` on the next turn of the event loop unless a redraw is
    // queued already; none runs once `screen` is gone.
    void request(QObject* screen, std::function<void()> redraw);

    // Shows the text as a "Notice" with "Okay".
    static void showNotice(const QString& message);
    // Shows the client's last message as a "Notice" and sets it back to "";
    // false when there was none.
    static bool showLastMessage();

private:
    bool m_queued = false;
};
