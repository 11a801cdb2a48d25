#pragma once

#include "config/Settings.h"
#include "watcher/core/WatcherSession.h"

#include <utility>

namespace mirla::test {

// A test's set-up of the session's settings, taken through the one door
// every other change takes (ChangeSettings).
template <class Edit>
void ChangeConfig(WatcherSession& session, Edit&& edit)
{
    Settings next = session.Config();
    std::forward<Edit>(edit)(next);
    session.ChangeSettings(next);
}

} // namespace mirla::test
