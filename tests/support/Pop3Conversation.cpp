/*
 * Builds the shared POP3 transcript steps by chaining Serve calls, each step extending the
 * previous one. It also creates a client that owns its FakeSocket while the test keeps a raw
 * pointer for scripting it.
 */
#include "Pop3Conversation.h"

namespace mirla::test::pop3 {

ScriptedClient::ScriptedClient()
{
    auto socket = std::make_unique<FakeSocket>();
    // The pointer is taken before the move and stays valid while pop owns the socket.
    fake = socket.get();
    pop = std::make_unique<TOrnPOP>(std::move(socket));
}

FakeSocket& Greet(FakeSocket& s, const std::string& greeting) { return s.Serve(greeting); }

FakeSocket& LogIn(FakeSocket& s, const std::string& greeting, const std::string& passReply)
{
    return Greet(s, greeting).Serve("+OK\r\n").Serve(passReply);
}

FakeSocket& Count(FakeSocket& s, int count)
{
    // Sizes are count times 1000: count 3 gives "+OK 3 3000".
    return LogIn(s)
        .Serve("+OK " + std::to_string(count) + " " + std::to_string(count * 1000) + "\r\n")
        .Serve("-ERR LAST not supported\r\n");
}

FakeSocket& CountListed(FakeSocket& s, const std::vector<std::string>& ids)
{
    Count(s, int(ids.size()));
    if (ids.empty())
        return s;
    std::string listing = "+OK\r\n";
    // Messages are numbered from 1: ids {"a","b"} list "1 a" and "2 b" before the closing ".".
    for (std::size_t i = 0; i < ids.size(); ++i)
        listing += std::to_string(i + 1) + " " + ids[i] + "\r\n";
    return s.Serve(listing + ".\r\n");
}

} // namespace mirla::test::pop3
