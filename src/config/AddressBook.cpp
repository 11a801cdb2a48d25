#include "config/AddressBook.h"

#include "config/AtomicFile.h"
#include "config/ConfigFiles.h"
#include "config/SettingsFileReader.h"
#include "config/LineReader.h"
#include "text/AsciiText.h"

#include <filesystem>
#include <fstream>
#include <iterator>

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
    // The whole file is written anew rather than appended to in place: a
    // full disk then leaves the old file, not a cut line that would come
    // back as an address completion.
    const std::string path = ConfigFilePath(dir, kAddrIni);
    std::string content;
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    if (in)
        content.assign(std::istreambuf_iterator<char>(in), {});
    // Only a missing file may start empty: one that cannot be read would
    // otherwise lose every address in it.
    if (in.bad() || (!in.is_open() && (std::filesystem::exists(path, ec) || ec))) {
        if (error)
            *error = "cannot read " + path;
        return false;
    }
    // A last line without its line end must not run into the new one.
    if (!content.empty() && content.back() != '\n')
        content += "\r\n";
    content += ascii::OneLine(address) + "\r\n";
    return WriteFileAtomically(path, content, error);
}

bool AddressBookContains(const std::vector<std::string>& addresses, const std::string& address)
{
    for (const std::string& a : addresses)
        if (ascii::EqualsNoCase(a, address))
            return true;
    return false;
}
