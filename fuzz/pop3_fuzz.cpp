// The POP3 client against a hostile server: the input is everything the
// server sends, delivered in receives of varying sizes, over a whole
// session (greeting, login, STAT/LAST, RETR and TOP with their parse,
// UIDL, DELE, QUIT). Each step runs only while the client still holds a
// connection, as the check cycle and the viewer drive it.
#include "FakeSocket.h"
#include "FuzzChunks.h"

#include "mail/OrnMsg.h"
#include "mail/OrnPOP3.h"
#include "mail/UUDecode.h"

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
    ServeInChunks(fake, script);
    TOrnPOP pop(std::move(socket));
    pop.Host = "127.0.0.1";
    pop.TimeOut = 50;
    pop.ClockNow = [&fake] { return fake.Now(); };
    pop.UserId = "bob";
    pop.UserPasswd = "s3cret";
    pop.GetUIDLsOnRetrieve = choice & 1;
    if (choice & 2)
        pop.Security = MailConnection::TSecurity::StartTls;

    try {
        pop.Connect();
        if (pop.Connected)
            pop.Login();
        if (pop.Connected)
            pop.Stat();
        if (pop.Connected) {
            TOrnMsg msg;
            pop.Retrieve(1, msg);
        }
        if (pop.Connected) {
            TOrnMsg top;
            pop.RetrieveTop(2, 3, top);
        }
        if (pop.Connected)
            pop.GetUIDL(1);
        if (pop.Connected)
            pop.Delete(1);
        if (pop.Connected)
            pop.Quit();
    } catch (const SocketError&) {
        // The scripted socket's own failures: the client's caller handles them.
    } catch (const EDecodeError&) {
        // A retrieved message with broken uuencode: so does the viewer.
    }
    return 0;
}
