/*
 * Maps the protection choice to its stored key and usual ports through three tables indexed by
 * Choice. IndexOf reads a stored value, and KeyOf and OptionValue give the value to write back.
 * ProposedPort and PortOf decide the port field, falling back to the usual port of the entry and
 * protocol.
 */
#include "dialogs/core/ServerSecurity.h"

#include "text/AsciiText.h"

#include <charconv>

namespace ServerSecurity {

namespace {
// The tables follow Choice's order of Tls, StartTls and None; None uses the same plain port as
// StartTls.
constexpr const char* kKeys[kCount] = {"tls", "starttls", ""};
constexpr int kPop3Ports[kCount] = {995, 110, 110};
constexpr int kImapPorts[kCount] = {993, 143, 143};
}  // namespace

int IndexOf(const std::string& stored)
{
    const std::string value = ascii::Trim(stored);
    // Empty, or "none" in any case after trimming, means None.
    if (value.empty() || ascii::EqualsNoCase(value, "none"))
        return None;
    if (ascii::EqualsNoCase(value, "tls"))
        return Tls;
    if (ascii::EqualsNoCase(value, "starttls"))
        return StartTls;
    return -1;
}

std::string KeyOf(int index) { return index >= 0 && index < kCount ? kKeys[index] : ""; }

int UsualPort(int index, Service service)
{
    const int* ports = service == Service::Imap ? kImapPorts : kPop3Ports;
    // An index out of range, such as -1, falls back to None's port: 110 for POP3, 143 for IMAP.
    return ports[index >= 0 && index < kCount ? index : None];
}

std::string OptionValue(int index, const std::string& shown)
{
    // The entry the dialog opened with keeps the shown text as it was, so " TLS " stays " TLS ";
    // picking None instead gives "none".
    if (index < 0 || index >= kCount || index == IndexOf(shown))
        return shown;
    const std::string key = KeyOf(index);
    return key.empty() ? "none" : key;
}

std::optional<std::string> ProposedPort(const std::string& portText, int newIndex, Service service)
{
    const std::string typed = ascii::Trim(portText);
    // The port counts as usual when it is empty or equals any port of either table, so "2525"
    // gives nullopt.
    bool usual = typed.empty();
    for (const int* ports : {kPop3Ports, kImapPorts})
        for (int i = 0; i < kCount; ++i)
            usual = usual || typed == std::to_string(ports[i]);
    if (!usual)
        return std::nullopt;
    return std::to_string(UsualPort(newIndex, service));
}

int PortOf(const std::string& portText, int index, Service service)
{
    const std::string text = ascii::Trim(portText);
    int port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // The whole trimmed text must parse as a number, so "110x", "0" or "70000" give the usual
    // port.
    if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
        return UsualPort(index, service);
    return port;
}

}  // namespace ServerSecurity
