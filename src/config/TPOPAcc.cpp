/*
 * Reads an account's protocol and IMAP folder fields, ignoring blanks around them.
 */
#include "config/TPOPAcc.h"

#include "text/AsciiText.h"

bool TPOPAcc::IsImap() const
{
    return ascii::EqualsNoCase(ascii::TrimmedView(protocol), "imap");
}

std::string TPOPAcc::ImapFolder() const
{
    const std::string folder = ascii::Trim(imap_folder);
    return folder.empty() ? std::string("INBOX") : folder;
}
