#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QMimeData;
class QWidget;

// Makes a window (and every control on it) take items dragged from a file
// manager or a web browser, and reports each drop: a local file by its path,
// a link by its title and address. Only the first file of a multi-file drop
// is reported. Drops that offer neither are left to the control under the
// pointer (text into an edit field, say).
class TDragFromShell : public QObject {
    Q_OBJECT
public:
    // Throws std::invalid_argument ("Error installing component") without
    // an owner window.
    explicit TDragFromShell(QWidget* owner);

    struct Item {
        QString name;   // the file's path, or the link's title
        QString link;   // the link's address; empty for a file
    };
    // What a drop of `data` reports: text/uri-list (files, or a link with
    // its title from text/x-moz-url), text/x-moz-url, _NETSCAPE_URL.
    static std::optional<Item> DroppedItem(const QMimeData& data);

signals:
    void OnShellDragDrop(const QString& name, const QString& link);
    void OnShellDragEnter(const QString& name, const QString& link);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Watch(QObject* object);
};
