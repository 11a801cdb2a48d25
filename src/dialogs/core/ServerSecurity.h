#pragma once

#include <optional>
#include <string>

// The server page's "連線安全性" choice in both account dialogs: its
// entries, the `security` key each stands for, and the port each usually
// goes with for the account's protocol.
namespace ServerSecurity {

enum Choice { Tls = 0, StartTls = 1, None = 2 };
inline constexpr int kCount = 3;

enum class Service { Pop3, Imap };

// The entry shown for a stored value; -1 for a value that is none of the
// known ones (the dialog then shows it as it stands, so OK keeps it).
int IndexOf(const std::string& stored);
// The value stored for an entry: "tls", "starttls", or empty for none
// (which the file does not write).
std::string KeyOf(int index);
int UsualPort(int index, Service service = Service::Pop3);
// The options dialog's `smtp_security` value for the entry chosen: "none"
// for none. The entry the dialog opened with keeps the value as the file
// held it (its letter case, or a value no entry stands for).
std::string OptionValue(int index, const std::string& shown);
// A new choice (or protocol) proposes its usual port, unless the port field
// holds one the user typed (anything but empty or a usual port of either
// protocol).
std::optional<std::string> ProposedPort(const std::string& portText, int newIndex,
                                        Service service = Service::Pop3);
// The port field as a number; the choice's usual port when it is none in
// 1..65535.
int PortOf(const std::string& portText, int index, Service service = Service::Pop3);

}  // namespace ServerSecurity
