/*
 * Exposes the application as an MPRIS media player on a D-Bus connection, and turns both MPRIS
 * transport calls and media-key presses into remote-control event subtypes for the current
 * receiver. beginReceiving installs an application-wide event filter and, when the bus is
 * connected, registers an object carrying the two adaptors at the MPRIS path, then claims a bus
 * name. endReceiving undoes those steps, and the destructor calls it. Play, pause, toggle, stop,
 * next and previous reach the receiver; seeking, positioning, opening URIs, raising and quitting
 * are accepted and do nothing.
 */
#include "MprisRemoteControl.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QKeyEvent>

#include "foundation/Log.h"

namespace platform {

namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");

// org.mpris.MediaPlayer2: the application's identity; it can neither quit
// nor be raised from outside.
class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ no)
    Q_PROPERTY(bool CanRaise READ no)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)
public:
    explicit MprisRootAdaptor(QObject* root)
        : QDBusAbstractAdaptor(root)
    {
    }
    // One getter serves the three false properties, since each Q_PROPERTY needs a READ function.
    bool no() const { return false; }
    QString identity() const { return QCoreApplication::applicationName(); }
    // Empty lists tell clients that nothing can be opened by URI.
    QStringList none() const { return {}; }
public slots:
    // Present so the interface's methods exist; they do nothing, matching CanRaise and CanQuit
    // being false.
    void Raise() { }
    void Quit() { }
};

// org.mpris.MediaPlayer2.Player: the transport calls become events.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanControl READ yes)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(double Rate READ one)
    Q_PROPERTY(double MinimumRate READ one)
    Q_PROPERTY(double MaximumRate READ one)
public:
    // The adaptor is a child of root, which is a child of the owner, so it never outlives m_owner.
    MprisPlayerAdaptor(QObject* root, MprisRemoteControl* owner)
        : QDBusAbstractAdaptor(root)
        , m_owner(owner)
    {
    }
    bool yes() const { return true; }
    bool no() const { return false; }
    double one() const { return 1.0; }
public slots:
    void Play() { m_owner->deliver(RemoteControlPlay); }
    void Pause() { m_owner->deliver(RemoteControlPause); }
    void PlayPause() { m_owner->deliver(RemoteControlTogglePlayPause); }
    void Stop() { m_owner->deliver(RemoteControlStop); }
    void Next() { m_owner->deliver(RemoteControlNextTrack); }
    void Previous() { m_owner->deliver(RemoteControlPreviousTrack); }
    // Accepted and ignored, consistent with CanSeek being false.
    void Seek(qlonglong) { }
    void SetPosition(const QDBusObjectPath&, qlonglong) { }
    void OpenUri(const QString&) { }

private:
    MprisRemoteControl* m_owner;
};

} // namespace

MprisRemoteControl::MprisRemoteControl(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
}

MprisRemoteControl::~MprisRemoteControl()
{
    endReceivingRemoteControlEvents();
}

int MprisRemoteControl::subtypeForKey(int key)
{
    switch (key) {
    case Qt::Key_MediaPlay:
        return RemoteControlPlay;
    case Qt::Key_MediaPause:
        return RemoteControlPause;
    case Qt::Key_MediaTogglePlayPause:
        return RemoteControlTogglePlayPause;
    case Qt::Key_MediaStop:
        return RemoteControlStop;
    case Qt::Key_MediaNext:
        return RemoteControlNextTrack;
    case Qt::Key_MediaPrevious:
        return RemoteControlPreviousTrack;
    default:
        // 0 tells the event filter that the key is not a media key, so the key goes on as usual.
        return 0;
    }
}

void MprisRemoteControl::beginReceivingRemoteControlEvents(RemoteControlReceiver* receiver)
{
    // The receiver is replaced even when already receiving, so a second call only switches
    // receivers without registering again.
    m_receiver = receiver;
    if (m_receiving)
        return;
    m_receiving = true;
    // A filter on the application object sees the events of every object in the application.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    if (!m_bus.isConnected())
        return;
    m_root = new QObject(this);
    new MprisRootAdaptor(m_root);
    new MprisPlayerAdaptor(m_root, this);
    // On failure m_root is kept, and endReceiving still unregisters and deletes it.
    if (!m_bus.registerObject(kObjectPath, m_root)) {
        qCInfo(lcUi) << "the media controls cannot be offered:" << m_bus.lastError().message();
        return;
    }
    // A second instance of the application takes a name of its own.
    const QString base
        = QStringLiteral("org.mpris.MediaPlayer2.") + QCoreApplication::applicationName().toLower();
    // Example: for an application named Reader with pid 4242, org.mpris.MediaPlayer2.reader is
    // tried, then org.mpris.MediaPlayer2.reader.instance4242; if both are taken, m_serviceName
    // stays empty.
    for (const QString& name :
        {base, base + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid())}) {
        if (m_bus.registerService(name)) {
            m_serviceName = name;
            break;
        }
    }
}

void MprisRemoteControl::endReceivingRemoteControlEvents()
{
    // Cleared first, even when not receiving, so a former receiver gets nothing more.
    m_receiver = nullptr;
    if (!m_receiving)
        return;
    m_receiving = false;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    // The bus name is released before the object is unregistered and its adaptors are deleted with
    // m_root.
    if (!m_serviceName.isEmpty())
        m_bus.unregisterService(m_serviceName);
    m_serviceName.clear();
    if (m_root) {
        m_bus.unregisterObject(kObjectPath);
        delete m_root;
        m_root = nullptr;
    }
}

void MprisRemoteControl::deliver(int subtype)
{
    // Nothing is delivered while no receiver is set.
    if (RemoteControlReceiver* receiver = m_receiver.get())
        receiver->remoteControlReceivedWithEvent(subtype);
}

bool MprisRemoteControl::eventFilter(QObject* watched, QEvent* event)
{
    // A key reaches the application's filters once for its window and once
    // for the widget it is sent to; the widget's counts.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        if (const int subtype = subtypeForKey(static_cast<QKeyEvent*>(event)->key())) {
            deliver(subtype);
            // Consumed, so no widget also acts on the media key.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace platform

#include "MprisRemoteControl.moc"
