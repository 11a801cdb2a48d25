#include "platform/TerminationSignal.h"
