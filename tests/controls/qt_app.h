#pragma once

#include "QtTestApp.h"

#include <QApplication>

// One QApplication for the whole test binary (offscreen platform).
inline void ensureQtApp()
{
    EnsureQtApp<QApplication>();
}
