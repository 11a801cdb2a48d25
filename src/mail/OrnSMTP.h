#pragma once

#include "mail/MailConnection.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TOrnMsg;

using TOnSendProgressEvent = std::function<void(MailConnection& Sender, std::uint16_t Percent)>;

// SMTP client: HELO, then one mail transaction for every recipient of To,
// Cc and Bcc (each address once), ending with RSET; a refused recipient
// fails the send before DATA. With Security or UseAuth set the session
// opens with EHLO instead: STARTTLS and a second EHLO over TLS, then AUTH
// PLAIN (or LOGIN when only that is offered). Failures go through OnError and the sticky
// Failed flag and close the connection; only misuse throws. A reply that
// does not come within TimeOut, or a connection that is gone, is a failed
// reply: the step fails at once instead of waiting. Each reply answers its
// own command: one that came before its command was sent fails the step.
class TOrnSMTP : public MailConnection {
public:
    explicit TOrnSMTP(std::unique_ptr<Socket> socket = nullptr);
    ~TOrnSMTP() override;

    // Authenticate with AuthUser / AuthPassword after EHLO. AUTH goes out
    // only over TLS or to a loopback host; a server that offers no AUTH
    // ends the connection rather than taking the mail unauthenticated.
    bool UseAuth = false;
    std::string AuthUser;
    std::string AuthPassword;

    bool LocalizedDates = false;
    std::uint16_t SendProgressStep = 10;

    std::string LastReplyCode;
    std::string LastReplyText;
    std::uint16_t Progress = 0;

    TNotifyEvent OnQuit;
    TNotifyEvent OnBeforeSend;
    TNotifyEvent OnAfterSend;
    TOnSendProgressEvent OnSendProgress;

    void Connect();
    bool Send(TOrnMsg& Msg);
    void Quit();
    void Abort() { Canceled = true; }

    // Caps on what a server may send as one reply.
    static constexpr std::size_t kMaxReplyLine = 4096;
    static constexpr std::size_t kMaxReplyLines = 1000;

protected:
    std::string ReadReply();
    void RaiseError(int reason);
    void Disconnected() override;
    void SocketFailed(int code) override;

private:
    bool Check(const char* expected);
    std::string HeloArgument() const;
    bool Greet();
    bool Ehlo();
    bool UpgradeToTls();
    bool Authenticate();
    bool Offers(std::string_view keyword) const;
    std::vector<std::string> AuthMechanisms() const;
    bool Exchange(const std::string& command, const char* expected, const char* step,
                  const char* shown = nullptr);
    void Refuse(int code, const std::string& text);
    int SendTransaction(const std::string& sender, const std::vector<std::string>& recipients, TOrnMsg& msg);
    // The message lines and streamed attachments up to the final dot: 1
    // when all went out, else the transaction's result.
    int SendData(TOrnMsg& msg);
    void LoseConnection(int code, const char* text);
    void FlushData();

    std::string out_;      // message lines waiting to be written
    // The text of every line of the last reply (after the code and its
    // separator): EHLO lists the server's extensions there.
    std::vector<std::string> replyLines_;
    int lostCode_ = 0;     // why the last reply never came (errno), 0 when it did
};
