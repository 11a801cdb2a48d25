/*
 * The abstract base's defaulted destructor, defined out of line here.
 */
#include "platform/SingleInstance.h"

SingleInstance::~SingleInstance() = default;
