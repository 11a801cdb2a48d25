#include "config/Settings.h"

int ScrollIntervalForSpeed(int speed)
{
    switch (speed) {
    case 0: return 30;
    case 1: return 15;
    case 2: return 5;
    default: return 0;
    }
}
