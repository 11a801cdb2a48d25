#pragma once

#include <QApplication>

// One QApplication for the whole test binary (offscreen platform).
inline void ensureQtApp()
{
    static int argc = 1;
    static char name[] = "controls_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
}
