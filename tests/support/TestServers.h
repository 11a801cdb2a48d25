#pragma once

#include <initializer_list>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// Real mail servers for integration tests and benchmarks: each runs on a
// free loopback port with a throwaway configuration in a private temporary
// folder, and is stopped (and the folder removed) by its destructor. They
// work both when the tests run as root and as an ordinary user.
namespace mirla::test {

// A private folder (mode 0700 unless widened), removed with its contents.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "mirla-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A loopback TCP port nobody listens on right now.
int FreeLoopbackPort();
// A socket listening on 127.0.0.1 at a port the system chose (backlog 4);
// its port in *port. Throws when there is none.
int ListenOnLoopback(int* port);
// True once something accepts connections on 127.0.0.1:port.
bool WaitForPort(int port, int timeoutMs);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);

struct MailUser {
    std::string name;
    std::string password;
};

// A server certificate and its key, as PEM files.
struct ServerCertificate {
    std::string certFile;
    std::string keyFile;
    bool Empty() const { return certFile.empty(); }
};

// Dovecot serving POP3 from one maildir per user. With a certificate it
// requires TLS (ssl = required): Port() offers STLS and refuses a login
// before it, TlsPort() is implicit TLS; both also listen on 127.0.0.3, an
// address the test certificates do not name.
class DovecotServer {
public:
    // Starts the server; throws std::runtime_error (with the server's log)
    // when it does not come up.
    // Without `trustLoopback` a connection counts as secure only under TLS
    // (or from the server's own address): a client of 127.0.0.3 is then
    // told LOGINDISABLED before STARTTLS.
    explicit DovecotServer(std::vector<MailUser> users = {{"alice", "alice-pw"}}, ServerCertificate tls = {},
                           bool trustLoopback = true);
    DovecotServer(std::initializer_list<MailUser> users) : DovecotServer(std::vector<MailUser>(users)) {}
    ~DovecotServer();
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    int Port() const { return port_; }
    int TlsPort() const { return tlsPort_; }  // 0 without a certificate
    // IMAP on the same mail: plain (STARTTLS offered with a certificate)
    // and implicit TLS (0 without a certificate).
    int ImapPort() const { return imapPort_; }
    int ImapTlsPort() const { return imapsPort_; }
    const std::string& Folder() const { return dir_.Path(); }
    const std::vector<MailUser>& Users() const { return users_; }

    // Stops the server and starts it again with another certificate (or
    // the same), on the same ports when they are still free.
    void Restart(ServerCertificate tls);
    // Adds a mailbox user (the password file is re-read on each login).
    void AddUser(const MailUser& user);
    // The user's maildir (new/, cur/, tmp/).
    std::string Maildir(const std::string& user) const;
    // Puts a message straight into the user's maildir new/. Line ends may be
    // CR LF or LF; they are stored as LF, as a local delivery would.
    void Deliver(const std::string& user, const std::string& rawMessage);
    // Makes the IMAP folder `name` of the user (a Maildir++ sub-folder).
    // A folder named "Trash" is the one the server names \Trash.
    std::string CreateFolder(const std::string& user, const std::string& name);
    // Removes every message of the user.
    void Clear(const std::string& user);
    // The user's stored messages (new/ and cur/), sorted by file name.
    std::vector<std::string> Messages(const std::string& user) const;
    // The mail owner, for other servers that deliver into these maildirs.
    uid_t MailUid() const { return uid_; }
    gid_t MailGid() const { return gid_; }
    std::string Log() const;

private:
    void WriteConfig();
    void WritePasswd();
    void Own(const std::string& path) const;
    void Start(bool samePorts = false);
    void Stop();

    TempDir dir_;
    std::vector<MailUser> users_;
    ServerCertificate tls_;
    bool trustLoopback_ = true;
    int port_ = 0;
    int tlsPort_ = 0;
    int imapPort_ = 0;
    int imapsPort_ = 0;
    pid_t pid_ = -1;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    unsigned serial_ = 0;
};

// OpenSMTPD accepting mail for <user>@<domain> of a DovecotServer's users
// and delivering it into their maildirs, so what one client sends another
// fetches over POP3. It needs root (it switches users and chroots); it runs
// in its own mount namespace, with a private queue and control socket, so
// several instances (and a system one) never meet.
class SmtpdServer {
public:
    // Empty when OpenSMTPD can run here; otherwise why not (tests skip).
    static std::string Unavailable();

    // Serves the users the store has now. Throws std::runtime_error (with
    // the server's log) when it does not come up.
    explicit SmtpdServer(const DovecotServer& store, std::string domain = "mirla.test");
    ~SmtpdServer();
    SmtpdServer(const SmtpdServer&) = delete;
    SmtpdServer& operator=(const SmtpdServer&) = delete;

    int Port() const { return port_; }
    const std::string& Domain() const { return domain_; }
    std::string Address(const std::string& user) const { return user + "@" + domain_; }
    // Delivery follows acceptance a moment later: waits until the user has
    // at least `count` messages; false on time-out.
    bool WaitForMessages(const std::string& user, std::size_t count, int timeoutMs = 10000) const;
    std::string Log() const;

private:
    void Stop();

    const DovecotServer& store_;
    std::string domain_;
    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// Waits until the user's maildir holds at least `count` messages; false on
// time-out. Deliveries may follow a server's acceptance a moment later.
bool WaitForMaildir(const DovecotServer& store, const std::string& user, std::size_t count, int timeoutMs = 10000);

// An SMTP submission server (Python's aiosmtpd) for the users of a
// DovecotServer, delivering into their maildirs: STARTTLS, implicit TLS or
// plain text, AUTH PLAIN/LOGIN with the users' passwords (required unless
// no AUTH is offered at all).
class SubmissionServer {
public:
    enum class Mode { Plain, StartTls, Tls };

    // Empty when the server can run here; otherwise why not (tests skip).
    static std::string Unavailable();

    SubmissionServer(const DovecotServer& store, Mode mode, ServerCertificate tls, bool offerAuth = true,
                     std::string domain = "mirla.test");
    ~SubmissionServer();
    SubmissionServer(const SubmissionServer&) = delete;
    SubmissionServer& operator=(const SubmissionServer&) = delete;

    int Port() const { return port_; }
    std::string Address(const std::string& user) const { return user + "@" + domain_; }
    // The server's output: one "AUTH <mechanism> accepted|refused" line per
    // attempt, and any error.
    std::string Log() const;

private:
    TempDir dir_;
    std::string domain_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// Python's http.server on a free loopback port, HTTPS with a certificate.
// The first segment of a request's path chooses the answer: a page set with
// SetPage, or one of the misbehaviours of web_server.py ("slow", "huge",
// "hugelen", "loop", "error", "redirect"). Every request is recorded.
class WebServer {
public:
    explicit WebServer(ServerCertificate tls = {});
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    std::string Base() const;
    // Serves `body` (bytes as they are) at "/<name>/..." from now on.
    void SetPage(const std::string& name, const std::string& body);

    struct Request {
        std::string line;  // the request line as it arrived
        std::string agent, cacheControl, pragma;
    };
    std::vector<Request> Requests() const;
    void ClearRequests();
    std::string Log() const;

private:
    TempDir dir_;
    bool tls_ = false;
    int port_ = 0;
    pid_t pid_ = -1;
};

// Runs a program (argv[0] looked up in PATH) and waits; returns its exit
// status (-1 when it could not start). Standard output goes to `out` when
// given, else to /dev/null; standard error to `err` when given.
int RunProgram(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr);

// Ends a child started by fork: SIGTERM, then SIGKILL after five seconds;
// pid is -1 afterwards.
void StopServer(pid_t& pid);

}  // namespace mirla::test
