/*
 * Turns a window into a drop target for files and links dragged in from outside. Watch marks the
 * owner and every widget below it as accepting drops and routes their events through one filter,
 * which also watches widgets added later. For each drag event the filter asks DroppedItem what the
 * data offers. It accepts and consumes the event only when that names something; otherwise the
 * event passes on.
 */
#include "composer/TDragFromShell.h"

#include <QChildEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QStringDecoder>
#include <QUrl>
#include <QWidget>

#include <stdexcept>

namespace {

// Firefox's link format: UTF-16 "address\ntitle"; _NETSCAPE_URL the same in
// UTF-8.
std::optional<TDragFromShell::Item> MozUrl(const QMimeData& data)
{
    QString text;
    if (data.hasFormat("text/x-moz-url")) {
        const QByteArray raw = data.data("text/x-moz-url");
        // Half the byte count gives the UTF-16 units; an odd trailing byte is dropped.
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2);
    } else if (data.hasFormat("_NETSCAPE_URL")) {
        text = QString::fromUtf8(data.data("_NETSCAPE_URL"));
    } else {
        return std::nullopt;
    }
    // NUL units carried in the data would otherwise stay at the end of the address or title.
    text.remove(QChar(0));
    const QStringList parts = text.split('\n');
    const QString link = parts.value(0).trimmed();
    if (link.isEmpty())
        return std::nullopt;
    const QString title = parts.value(1).trimmed();
    return TDragFromShell::Item{title.isEmpty() ? link : title, link};
}

}  // namespace

// Parented to the owner, so it is destroyed with that window.
TDragFromShell::TDragFromShell(QWidget* owner) : QObject(owner)
{
    if (!owner)
        throw std::invalid_argument("Error installing component");
    Watch(owner);
}

void TDragFromShell::Watch(QObject* object)
{
    if (auto* w = qobject_cast<QWidget*>(object))
        w->setAcceptDrops(true);
    object->installEventFilter(this);
    // Only widget children are followed; other QObject children get no filter.
    for (QObject* child : object->children())
        if (child->isWidgetType())
            Watch(child);
}

std::optional<TDragFromShell::Item> TDragFromShell::DroppedItem(const QMimeData& data)
{
    if (data.hasUrls()) {
        const QUrl first = data.urls().value(0);
        if (first.isLocalFile())
            return Item{first.toLocalFile(), QString()};
        if (first.isValid() && !first.isEmpty()) {
            if (auto moz = MozUrl(data))
                return moz;
            const QString link = first.toString();
            const QString title = first.fileName().isEmpty() ? link : first.fileName();
            return Item{title, link};
        }
    }
    // Also reached when the first URL is invalid or empty.
    return MozUrl(data);
}

bool TDragFromShell::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    // Covers widgets created after construction, together with their widget children at that
    // moment.
    case QEvent::ChildAdded: {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType())
            Watch(child);
        break;
    }
    case QEvent::DragEnter:
    // Moves are accepted too, so the pointer keeps showing the drop as allowed; only enter and
    // drop emit a signal.
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QMimeData* data = drop->mimeData();
        const std::optional<Item> item = data ? DroppedItem(*data) : std::nullopt;
        // Nothing this class reports: the widget under the pointer handles the event normally.
        if (!item)
            return false;
        // Link is preferred when the source offers it; otherwise the source's proposed action is
        // kept.
        if (drop->possibleActions() & Qt::LinkAction)
            drop->setDropAction(Qt::LinkAction);
        else
            drop->setDropAction(drop->proposedAction());
        drop->accept();
        if (event->type() == QEvent::DragEnter)
            emit OnShellDragEnter(item->name, item->link);
        else if (event->type() == QEvent::Drop)
            emit OnShellDragDrop(item->name, item->link);
        // Consumed, so the widget under the pointer never also receives a drop that was reported.
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
