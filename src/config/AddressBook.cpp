#include "config/AddressBook.h"

#include "config/AtomicFile.h"
#include "config/ConfigFiles.h"
#include "config/FindInSkin.h"
#include "config/LineReader.h"
#include "text/AsciiText.h"

#include <fstream>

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

bool AppendToAddressBook(const std::string& dir, const std::string& address, std::string* error)
{
    const std::string path = ConfigFilePath(dir, kAddrIni);
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::app);
    if (!file) {
        if (error)
            *error = "cannot write " + path;
        return false;
    }
    // A last line without its line end must not run into the new one.
    std::string line;
    file.seekg(0, std::ios::end);
    if (file.tellg() > 0) {
        file.seekg(-1, std::ios::end);
        char last = 0;
        file.get(last);
        if (last != '\n')
            line = "\r\n";
    }
    file.clear();
    line += ascii::OneLine(address) + "\r\n";
    file.write(line.data(), std::streamsize(line.size()));
    file.flush();
    if (!file) {
        if (error)
            *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool AddressBookContains(const std::vector<std::string>& addresses, const std::string& address)
{
    for (const std::string& a : addresses)
        if (ascii::EqualsNoCase(a, address))
            return true;
    return false;
}
