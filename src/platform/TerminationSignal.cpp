#include "TerminationSignal.h"
