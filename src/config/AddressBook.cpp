#include "config/AddressBook.h"

#include "config/AtomicFile.h"
#include "config/ConfigFiles.h"
#include "config/FindInSkin.h"
#include "config/LineReader.h"
#include "text/AsciiText.h"

std::vector<std::string> ReadAddressBook(const std::string& dir)
{
    std::vector<std::string> out;
    LineReader reader(ConfigFilePath(dir, kAddrIni), kMaxLineLength);
    std::string line;
    bool tooLong = false;
    while (reader.Next(line, tooLong)) {
        if (tooLong)
            continue;
        std::string address = ascii::Trim(line);
        if (!address.empty())
            out.push_back(std::move(address));
    }
    return out;
}

bool SaveAddressBook(const std::string& dir, const std::vector<std::string>& addresses, std::string* error)
{
    std::string content;
    for (const std::string& a : addresses) {
        std::string line = a;
        for (char& c : line)
            if (c == '\r' || c == '\n')
                c = ' ';
        content += line;
        content += "\r\n";
    }
    return WriteFileAtomically(ConfigFilePath(dir, kAddrIni), content, error);
}

bool AddressBookContains(const std::vector<std::string>& addresses, const std::string& address)
{
    for (const std::string& a : addresses)
        if (ascii::EqualsNoCase(a, address))
            return true;
    return false;
}
