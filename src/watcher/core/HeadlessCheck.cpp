#include "watcher/core/HeadlessCheck.h"

HeadlessCheck::HeadlessCheck(const Settings& settings, TAccountList& accounts)
    : Cycle(State, settings, accounts, POP, NullHost)
{
    POP.OnError = [this](MailConnection&, int error, const std::string& msg) { Cycle.POPError(error, msg); };
}
