#pragma once

#include "dialogs/core/ServerSecurity.h"

#include <optional>
#include <string>

// The server name the account dialogs propose: the one providers usually
// give the protocol ("pop." or "imap." and the mail domain).
namespace ServerName {

// The usual name for the domain of `address` (after its last "@"), lower
// case; empty when the address has no domain that could name a server.
std::string FromAddress(const std::string& address, ServerSecurity::Service service);
// `host` moved to `service`: the other protocol's usual prefix ("pop.",
// "imap.", any case) replaced by this one's, the rest as typed; nullopt
// when the name has no such prefix, which makes it the user's own.
std::optional<std::string> Switched(const std::string& host, ServerSecurity::Service service);

}  // namespace ServerName
