// The IMAP client against a hostile server: the input is everything the
// server sends, delivered in receives of varying sizes, over a whole
// session (greeting, login, EXAMINE/SELECT, UID SEARCH, the three fetches
// with their parse, STATUS, the Trash lookup, removal, IDLE and DONE).
// Each step runs only while the client still holds a connection, as the
// check, the push watch and the viewer drive it. The input is also parsed
// as one response on its own, where the reader's framing is not in the way.
#include "FakeSocket.h"
#include "FuzzChunks.h"

#include "mail/ImapResponse.h"
#include "mail/OrnIMAP.h"
#include "mail/OrnMsg.h"
#include "mail/UUDecode.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    const std::uint64_t choice = InputHash(script);

    std::string error;
    if (std::optional<ImapRaw> raw = SplitImapResponse(script, error))
        ParseImapResponse(*raw, error);

    auto socket = std::make_unique<FakeSocket>();
    FakeSocket& fake = *socket;
    ServeInChunks(fake, script);
    TOrnIMAP imap(std::move(socket));
    imap.Host = "127.0.0.1";
    imap.TimeOut = 50;
    imap.ClockNow = [&fake] { return fake.Now(); };
    imap.UserId = "bob";
    imap.UserPasswd = (choice & 4) ? "p\xc3\xa4ss" : "s3cret";
    // Small enough that the size limits are reached by inputs of a fuzzer's size.
    imap.MaxMessageSize = 4096;
    if (choice & 2)
        imap.Security = MailConnection::TSecurity::StartTls;

    try {
        imap.Connect();
        if (imap.Connected)
            imap.Login();
        if (imap.Connected)
            imap.Select("INBOX", choice & 1);
        if (imap.Connected)
            imap.UidSearch("UNSEEN");
        for (TOrnIMAP::TPart part : {TOrnIMAP::TPart::Headers, TOrnIMAP::TPart::Lines, TOrnIMAP::TPart::Whole}) {
            if (imap.Connected) {
                TOrnMsg msg;
                imap.Fetch(7, part, 3, msg);
            }
        }
        if (imap.Connected)
            imap.Status("Trash");
        if (imap.Connected)
            imap.Exists(7);
        std::optional<std::string> trash;
        if (imap.Connected)
            trash = imap.TrashFolder();
        if (imap.Connected)
            imap.Remove(7, trash);
        if (imap.Connected && imap.Idle()) {
            imap.WaitIdle(std::chrono::milliseconds(100));
            imap.Done();
        }
        imap.Logout();
    } catch (const SocketError&) {
        // The scripted socket's own failures: the client's caller handles them.
    } catch (const EDecodeError&) {
        // A fetched message with broken uuencode: so does the viewer.
    }
    return 0;
}
