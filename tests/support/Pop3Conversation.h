#pragma once

#include "FakeSocket.h"
#include "mail/OrnPOP3.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The one POP3 conversation the scripted tests share: a client on a
// scripted socket, and the server's side of a session, step by step. A
// test writes out only the replies its case is about; the rest of the
// session is the same bytes everywhere.
namespace mirla::test::pop3 {

// A client whose socket is scripted (the client owns it).
struct ScriptedClient {
    ScriptedClient();
    FakeSocket* fake = nullptr;
    std::unique_ptr<TOrnPOP> pop;
    // Hands this one client to every job of a MailSessions (its MakeClient),
    // so a step-by-step test scripts one conversation after the other.
    std::function<std::shared_ptr<TOrnPOP>()> Lender()
    {
        return [this] { return std::shared_ptr<TOrnPOP>(pop.get(), [](TOrnPOP*) {}); };
    }
};

constexpr const char* kGreeting = "+OK ready\r\n";

// The greeting.
FakeSocket& Greet(FakeSocket& s, const std::string& greeting = kGreeting);
// Greeting, USER and PASS accepted: logged in.
FakeSocket& LogIn(FakeSocket& s, const std::string& greeting = kGreeting, const std::string& passReply = "+OK\r\n");
// Logged in, then STAT finds `count` messages of 1000 octets and LAST is
// refused: one check's session up to QUIT.
FakeSocket& Count(FakeSocket& s, int count);
// As Count, then the UIDL listing of these ids (none asked for no mail).
FakeSocket& CountListed(FakeSocket& s, const std::vector<std::string>& ids);

} // namespace mirla::test::pop3
