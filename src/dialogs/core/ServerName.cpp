/*
 * Proposes server names by putting "pop." or "imap." before a mail domain, and swaps that prefix
 * when the protocol changes; both functions take their prefix from PrefixOf.
 */
#include "dialogs/core/ServerName.h"

#include "text/AsciiText.h"

namespace ServerName {

namespace {

using ServerSecurity::Service;

const char* PrefixOf(Service service) { return service == Service::Imap ? "imap." : "pop."; }

}  // namespace

std::string FromAddress(const std::string& address, Service service)
{
    const std::size_t at = address.rfind('@');
    const std::string domain = at == std::string::npos ? std::string() : ascii::Trim(address.substr(at + 1));
    if (domain.empty() || domain.find_first_of(" \t@") != std::string::npos)
        return {};
    return PrefixOf(service) + ascii::Lower(domain);
}

std::optional<std::string> Switched(const std::string& host, Service service)
{
    const std::string other = PrefixOf(service == Service::Imap ? Service::Pop3 : Service::Imap);
    // "pop." alone names no server: nothing to move.
    if (host.size() <= other.size() || !ascii::EqualsNoCase(std::string_view(host).substr(0, other.size()), other))
        return std::nullopt;
    return PrefixOf(service) + host.substr(other.size());
}

}  // namespace ServerName
