#pragma once

#include <QCoreApplication>

// The one Qt application object of a test program, created by the first
// test that needs it: App is QCoreApplication, QGuiApplication or
// QApplication, as much as the tests of that program use.
template <class App>
void EnsureQtApp()
{
    static int argc = 1;
    static char name[] = "mirla-test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new App(argc, argv);
}
