// The SMTP client against a hostile server: the input is everything the
// server sends, delivered in receives of varying sizes, over a whole send
// (greeting, HELO or EHLO with STARTTLS and AUTH, one transaction per
// recipient list, DATA, QUIT).
#include "FakeSocket.h"
#include "FuzzChunks.h"

#include "mail/OrnMsg.h"
#include "mail/OrnSMTP.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    const std::uint64_t choice = InputHash(script);

    auto socket = std::make_unique<FakeSocket>();
    FakeSocket& fake = *socket;
    fake.localHostName = "pc1";
    ServeInChunks(fake, script);
    TOrnSMTP smtp(std::move(socket));
    // A loopback server may be given the password without TLS.
    smtp.Host = (choice & 4) ? "127.0.0.1" : "mail.example";
    smtp.TimeOut = 50;
    smtp.ClockNow = [&fake] { return fake.Now(); };
    smtp.UseAuth = choice & 1;
    smtp.AuthUser = "ann";
    smtp.AuthPassword = "s3cret";
    if (choice & 2)
        smtp.Security = MailConnection::TSecurity::StartTls;

    TOrnMsg msg;
    msg.From = "Ann <ann@example.org>";
    msg.SendTo = "a1@example.org, a2@example.org";
    if (choice & 8)
        msg.CC = "c1@example.org";
    msg.RawMail = {"Subject: t", "", "body", ".", "..dots"};

    try {
        smtp.Connect();
        if (smtp.Connected)
            smtp.Send(msg);
        if (smtp.Connected)
            smtp.Quit();
    } catch (const SocketError&) {
        // The scripted socket's own failures: the client's caller handles them.
    }
    return 0;
}
