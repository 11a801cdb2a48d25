#pragma once

#include <QObject>

#include <string>

class QWidget;

// For the start-time benchmark: with MIRLA_REPORT_SHOWN=FILE in the
// environment, the moment the window's first paint has been handed to the
// display is written to FILE (steady-clock nanoseconds, the clock the
// benchmark reads), so the benchmark need not poll the X server.
class FirstPaintReport : public QObject
{
public:
    // Does nothing unless the variable is set.
    static void Install(QWidget* window);

private:
    FirstPaintReport(QWidget* window, std::string file);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void Write();

    std::string file_;
};
