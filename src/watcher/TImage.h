#pragma once

#include <QImage>
#include <QWidget>

// A picture on the skinned main window (STATBMP, NBMSGBMP, Online, FLAG).
// It takes its own mouse presses, so pressing on it never drags the window,
// and hands them on as signals for the watcher's handlers.
class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    // Shows `image` at (0, 0); with autoSize the widget takes its size.
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    void setAutoSize(bool on) { autoSize_ = on; }
    void clear();

signals:
    // Every press, the second of a double click included.
    void mouseDown(QMouseEvent* event);
    // After the mouseDown of the double click's second press.
    void doubleClicked(QMouseEvent* event);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QImage image_;
    bool autoSize_ = false;
};
