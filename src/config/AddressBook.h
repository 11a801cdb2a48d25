#pragma once

#include <string>
#include <vector>

// QoAddr.ini in the settings folder: one e-mail address per line, as typed
// in the composer's To field. Reading trims each line and drops empty ones;
// a missing or unreadable file gives an empty list.
std::vector<std::string> ReadAddressBook(const std::string& dir);
// Rewrites the file atomically (CR LF line ends). Addresses are written one
// per line; line breaks inside an address become blanks.
bool SaveAddressBook(const std::string& dir, const std::vector<std::string>& addresses,
                     std::string* error = nullptr);
// Adds one address as a new last line, keeping every byte already in the
// file (creating it when missing). False when it could not be written.
bool AppendToAddressBook(const std::string& dir, const std::string& address, std::string* error = nullptr);
// Case-insensitive (ASCII) membership, as the composer compares addresses.
bool AddressBookContains(const std::vector<std::string>& addresses, const std::string& address);
