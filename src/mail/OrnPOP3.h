#pragma once

#include "mail/MailConnection.h"

#include <cstdint>
#include <functional>
#include <string>

class TOrnMsg;

using TOnBeforeRetrieve = std::function<void(MailConnection& Sender, std::uint16_t MsgIndex)>;
using TOnCodeProgressEvent = std::function<void(MailConnection& Sender, std::uint16_t Percent)>;
using TOnDeleteEvent = std::function<void(MailConnection& Sender, std::uint16_t MsgIndex)>;

// POP3 client (RFC 1939 plus LAST). Protocol failures are reported through
// OnError and Failed and close the connection; only misuse throws. A
// socket-level send/receive failure reaches the caller as SocketError after
// OnError; a server that falls silent past TimeOut or ends the connection
// in the middle of a reply ends the operation as a failure (OnError with
// ETIMEDOUT or ECONNRESET), without throwing.
class TOrnPOP : public MailConnection {
public:
    // Error codes passed to OnError.
    static constexpr int kLoginError = 2001;
    static constexpr int kDeleteError = 2003;
    static constexpr int kRetrieveError = 2004;
    static constexpr int kStatError = 2006;

    explicit TOrnPOP(std::unique_ptr<Socket> socket = nullptr);
    ~TOrnPOP() override;

    std::string UserId;
    std::string UserPasswd;
    std::string StrErrorInFormatOfMsg = "Error en el formato del mensaje.";
    std::uint16_t RetrieveProgressStep = 10;
    bool GetUIDLsOnRetrieve = false;
    // A retrieve ends as a failure once this much has arrived; a hostile
    // or broken server cannot fill memory.
    std::size_t MaxMessageSize = std::size_t(256) << 20;

    bool LoggedIn = false;
    std::string LastReplyStatus;
    std::string LastReplyText;
    std::uint16_t MailCount = 0;
    std::int16_t NewMailCount = 0;
    bool LastSupported = false;
    std::uint16_t Progress = 0;

    TNotifyEvent OnDisconnect;
    TOnBeforeRetrieve OnBeforeRetrieve;
    TOnCodeProgressEvent OnRetrieveProgress;
    TNotifyEvent OnAfterRetrieve;
    TOnDeleteEvent OnDelete;

    void Connect();
    bool Login();
    void Stat();
    void Delete(std::uint16_t MsgIndex);
    bool Retrieve(std::uint16_t MsgIndex, TOrnMsg& Msg);
    bool RetrieveTop(std::uint16_t MsgIndex, std::uint16_t LineCount, TOrnMsg& Msg);
    std::string GetUIDL(std::uint16_t MsgIndex);
    void Quit();

    // The index-th blank-separated word of a reply as a number (brackets
    // and braces dropped), or `def`.
    static int GetNumberWord(const std::string& text, int index, int def);

protected:
    std::string ReadReply();
    void RaiseError(int code);
    void Disconnected() override;
    void SocketFailed(int code) override;

private:
    struct ReplyLost {};  // thrown by ReadReply after RaiseError, caught by each operation
    bool DoRetrieve(std::uint16_t MsgIndex, const std::string& command, TOrnMsg& Msg);
};
