#include "platform/linux/DBusDesktopNotifier.h"
#include "platform/linux/SessionBusKnown.h"

#include "platform/UserText.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <cstdlib>
#include <unistd.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kReadAction = QStringLiteral("read");
// What servers send for a click on the notification itself; they show no
// button for it.
const QString kDefaultAction = QStringLiteral("default");
// Longer than any answering server needs; the reply only carries the id.
constexpr int kCallTimeoutMs = 5000;

} // namespace

void DBusDesktopNotifier::Show(const std::string& summary, const std::string& body, const std::string& action)
{
    if (!SessionBusKnown())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    if (!listening_) {
        listening_ = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                 SLOT(OnActionInvoked(uint, QString)));
    }
    const Notification n{summary, body, action};
    if (markup_ == Markup::Read || markup_ == Markup::Plain) {
        Send(bus, n);
        return;
    }
    waiting_ = n;
    if (markup_ == Markup::Asking)
        return;
    markup_ = Markup::Asking;
    const QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, bus](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QStringList> reply = *w;
        w->deleteLater();
        // A server that does not answer is asked again next time; the
        // notification still goes out, as plain text.
        if (reply.isError())
            markup_ = Markup::Unknown;
        else
            markup_ = reply.value().contains(QStringLiteral("body-markup")) ? Markup::Read : Markup::Plain;
        if (std::optional<Notification> n = std::move(waiting_)) {
            waiting_.reset();
            Send(bus, *n);
        }
    });
}

void DBusDesktopNotifier::Send(QDBusConnection bus, const Notification& n)
{
    QStringList actions;
    if (!n.action.empty())
        actions << kDefaultAction << DecodeUserText(n.action) << kReadAction << DecodeUserText(n.action);
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("mirla"));
    hints.insert(QStringLiteral("category"), QStringLiteral("email.arrived"));
    // Account names are the user's text, not markup: "<" or "&" in one
    // would be taken as a tag or an entity, or make the server drop the body.
    QString body = DecodeUserText(n.body);
    if (markup_ == Markup::Read)
        body = body.toHtmlEscaped();

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << QStringLiteral("Mirla") << lastId_ << QStringLiteral("mirla") << DecodeUserText(n.summary) << body
         << actions << hints << qint32(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        // No server, or one that failed: nothing was shown, nothing to say.
        const QDBusPendingReply<uint> reply = *w;
        if (!reply.isError())
            lastId_ = reply.value();
        w->deleteLater();
    });
}

void DBusDesktopNotifier::OnActionInvoked(uint id, const QString& key)
{
    // The signal goes to every client of the server: only the notification
    // on show, its button or itself clicked, counts.
    if (id != 0 && id == lastId_ && (key == kReadAction || key == kDefaultAction))
        emit ActionInvoked();
}

std::unique_ptr<DesktopNotifier> CreateDesktopNotifier(QObject* parent)
{
    return std::make_unique<DBusDesktopNotifier>(parent);
}
