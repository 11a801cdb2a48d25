#include "mail/ReplyThread.h"

#include <vector>

namespace {

// The "<...>" ids of a field, without the comments and free text older
// programs write around them (and that have no place in a reply's fields).
std::vector<std::string_view> IdsIn(std::string_view field)
{
    std::vector<std::string_view> ids;
    std::size_t at = 0;
    while ((at = field.find('<', at)) != std::string_view::npos) {
        const std::size_t end = field.find('>', at + 1);
        if (end == std::string_view::npos)
            break;
        const std::string_view id = field.substr(at, end - at + 1);
        if (id.find('@') != std::string_view::npos && id.find_first_of(" \t<", 1) == std::string_view::npos)
            ids.push_back(id);
        at = end + 1;
    }
    return ids;
}

} // namespace

TReplyIds ReplyIds(std::string_view messageId, std::string_view inReplyTo, std::string_view references)
{
    TReplyIds out;
    const std::vector<std::string_view> own = IdsIn(messageId);
    std::vector<std::string_view> thread = IdsIn(references);
    if (thread.empty()) {
        // Only a single parent makes a line of descent.
        if (std::vector<std::string_view> parents = IdsIn(inReplyTo); parents.size() == 1)
            thread = std::move(parents);
    }
    if (!own.empty()) {
        out.InReplyTo = own.front();
        thread.push_back(own.front());
    }
    for (std::string_view id : thread) {
        if (!out.References.empty())
            out.References += ' ';
        out.References += id;
    }
    return out;
}
