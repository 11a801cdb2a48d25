/*
 * Runs real mail and web servers as child processes on loopback ports for tests, along with the
 * file, process and port helpers they share. DovecotServer writes maildirs, per-user password
 * files and a generated config, then starts dovecot and waits for every listener. SmtpdServer and
 * SubmissionServer take the Dovecot store's users and deliver into the same maildirs, and
 * WebServer serves files from a folder and logs requests. Each server picks free ports, starts
 * under PR_SET_PDEATHSIG and retries up to three times, because a port found free can be taken
 * before the server binds it. StopServer ends any of them with SIGTERM and, if that fails,
 * SIGKILL.
 */
#include "TestServers.h"
#include "WaitUntil.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <cstdint>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace mirla::test {

TempDir::TempDir(const std::string& prefix)
{
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the trailing XXXXXX in place, so the template is copied into a writable,
    // NUL-terminated buffer; TMPDIR is used when it is set and not empty, otherwise /tmp.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    path_ = buf.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Errors go into ec and are ignored, so the destructor never throws, even when removal fails.
    fs::remove_all(path_, ec);
}

// Binding to port 0 lets the kernel choose a free port, which getsockname then reveals; the socket
// is closed at once, so the port is likely free but not reserved.
int FreeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) < 0) {
        ::close(fd);
        throw std::runtime_error("cannot find a free port");
    }
    ::close(fd);
    return ntohs(a.sin_port);
}

// Like FreeLoopbackPort, but the socket stays bound and listening with a backlog of 4, so the port
// remains held; the caller owns the returned descriptor.
int ListenOnLoopback(int* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("no loopback port to listen on");
    }
    *port = ntohs(a.sin_port);
    return fd;
}

bool WaitForPort(int port, int timeoutMs)
{
    return WaitUntil(
        [port] {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(std::uint16_t(port));
            const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
            return ok;
        },
        timeoutMs, 20);
}

// Returns whatever could be read; a missing file yields an empty string, not an error.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& data)
{
    // Truncates the file and writes in binary mode, so the bytes land unchanged; a failed stream
    // throws.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Runs argv, found through PATH, and returns its exit status; it returns -1 when a pipe, temp file
// or fork fails or when a signal ends the program, and 127 means exec failed. Standard output is
// captured through a pipe when `out` is given and discarded otherwise.
int RunProgram(const std::vector<std::string>& argv, std::string* out, std::string* err)
{
    int pipefd[2] = {-1, -1};
    if (out && ::pipe2(pipefd, O_CLOEXEC) < 0)
        return -1;
    // Standard error goes to a file, read once the program is done: two
    // pipes read one after the other could fill and stall the program.
    std::string errPath;
    int errFd = -1;
    if (err) {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/mirla-stderr-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        // mkstemp creates and opens a file with a unique name; it is unlinked once read.
        errFd = ::mkstemp(buf.data());
        if (errFd < 0)
            return -1;
        errPath = buf.data();
    }
    pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // In the child, standard output goes to the pipe or to /dev/null; standard error stays
        // inherited unless `err` was asked for.
        if (out) {
            ::dup2(pipefd[1], 1);
        } else {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
        }
        if (errFd >= 0)
            ::dup2(errFd, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // The parent closes its write end first, otherwise read would never see end of file; reading
    // retries on EINTR and stops at end of file or a real error.
    if (out) {
        ::close(pipefd[1]);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                out->append(buf, std::size_t(n));
        ::close(pipefd[0]);
    }
    int status = 0;
    // Reaps the child, retrying whenever a signal interrupts waitpid.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The error file is read only after the program has exited, then closed and removed.
    if (err) {
        ::close(errFd);
        *err = ReadFile(errPath);
        ::unlink(errPath.c_str());
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Dovecot's config takes user and group names, not numeric ids, so the current ids are looked up.
std::string UserName(uid_t uid)
{
    passwd* pw = ::getpwuid(uid);
    if (!pw)
        throw std::runtime_error("the current user has no passwd entry; Dovecot needs one");
    return pw->pw_name;
}

std::string GroupName(gid_t gid)
{
    group* gr = ::getgrgid(gid);
    if (!gr)
        throw std::runtime_error("the current group has no entry; Dovecot needs one");
    return gr->gr_name;
}

// Drops each CR that directly precedes an LF: "a\r\nb\r" becomes "a\nb\r".
std::string ToLf(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
            continue;
        out += s[i];
    }
    return out;
}

// Waits up to 15 s for a just-started server to listen on `port`. A server
// that exits meanwhile (port taken, bad config) leaves pid at -1; one that
// neither listens nor exits is stopped. False in both cases: try again.
bool AwaitListening(pid_t& pid, int port)
{
    bool exited = false;
    const bool ready = WaitUntil(
        [&] {
            // WNOHANG returns the pid only once the child has exited, and then reaps it; checking
            // for exit in each round keeps a dead server from being awaited for the full 15 s.
            exited = ::waitpid(pid, nullptr, WNOHANG) == pid;
            return exited || WaitForPort(port, 0);
        },
        15000, 20);
    // An exited child is already reaped, so its pid is cleared rather than signalled.
    if (exited) {
        pid = -1;
        return false;
    }
    if (ready)
        return true;
    StopServer(pid);
    return false;
}

// Starts a server in a child process that ends with this one: standard
// input from /dev/null, output and errors appended to `log`, `prepare` run
// in the child before the exec (false ends the child). Returns its pid.
pid_t StartServer(const std::vector<std::string>& argv, const std::string& log,
                  const std::function<bool()>& prepare = {})
{
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    // The parent returns at once; everything after this runs only in the child.
    if (pid > 0)
        return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    int null = ::open("/dev/null", O_RDONLY);
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    // prepare runs after the redirections, so whatever it prints lands in the log; exit code 126
    // marks its failure, distinct from 127 for a failed exec.
    if (prepare && !prepare())
        ::_exit(126);
    // execv takes argv[0] as a path, with no PATH search.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

// A server taking "--port N" last: started on a free loopback port, tried
// three times (another process may take the port first). False when it
// never listened.
bool StartOnFreePort(const std::vector<std::string>& argv, const std::string& log, pid_t& pid, int& port)
{
    // Each attempt draws a new port and appends it to a fresh copy of argv, so ports from earlier
    // attempts never pile up.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port = FreeLoopbackPort();
        std::vector<std::string> run = argv;
        run.insert(run.end(), {"--port", std::to_string(port)});
        pid = StartServer(run, log);
        if (AwaitListening(pid, port))
            return true;
    }
    return false;
}

}  // namespace

DovecotServer::DovecotServer(std::vector<MailUser> users, ServerCertificate tls, bool trustLoopback)
    : dir_("mirla-dovecot"), users_(std::move(users)), tls_(std::move(tls)), trustLoopback_(trustLoopback)
{
    if (::geteuid() == 0) {
        // Dovecot will not serve mail as root: the mail belongs to the
        // dovecot system user, logins run as dovenull.
        passwd* pw = ::getpwnam("dovecot");
        if (!pw)
            throw std::runtime_error("no 'dovecot' system user");
        // Mail files and userdb entries use the dovecot user's ids; Own changes ownership only
        // when running as root.
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
        // The unprivileged processes must reach the folder.
        ::chmod(dir_.Path().c_str(), 0755);
    } else {
        uid_ = ::getuid();
        gid_ = ::getgid();
    }
    for (const char* sub : {"run", "state", "mail"})
        fs::create_directories(dir_.Path() + "/" + sub);
    // Order matters: maildirs and password files exist before Start writes the config and launches
    // dovecot.
    Own(dir_.Path() + "/mail");
    for (const MailUser& u : users_)
        Maildir(u.name);
    WritePasswd();
    Start();
}

DovecotServer::~DovecotServer()
{
    Stop();
}

// Does nothing unless running as root; otherwise the files already belong to the running user.
void DovecotServer::Own(const std::string& path) const
{
    if (::geteuid() == 0 && ::chown(path.c_str(), uid_, gid_) != 0)
        throw std::runtime_error("chown " + path + ": " + std::strerror(errno));
}

// Creates the maildir with new, cur and tmp only on first use and returns its path; later calls
// find it and change nothing. Because of this, const readers such as Messages and WaitForMaildir
// work for a user who has no folder yet.
std::string DovecotServer::Maildir(const std::string& user) const
{
    std::string root = dir_.Path() + "/mail/" + user;
    if (!fs::exists(root)) {
        fs::create_directories(root);
        Own(root);
        for (const char* sub : {"new", "cur", "tmp"}) {
            fs::create_directories(root + "/" + sub);
            Own(root + "/" + sub);
        }
    }
    return root;
}

// Adds a user at run time: the maildir and password file are written without restarting Dovecot.
void DovecotServer::AddUser(const MailUser& user)
{
    users_.push_back(user);
    Maildir(user.name);
    WritePasswd();
}

void DovecotServer::WritePasswd()
{
    // One password file per user: Dovecot caches an opened file, and a new
    // user must be known at once.
    fs::create_directories(dir_.Path() + "/passwd.d");
    ::chmod((dir_.Path() + "/passwd.d").c_str(), 0755);
    for (const MailUser& u : users_) {
        std::string path = dir_.Path() + "/passwd.d/" + u.name;
        // Each file holds the line user:{PLAIN}password followed by empty fields; mode 0644 lets
        // Dovecot's unprivileged processes read it.
        WriteFile(path, u.name + ":{PLAIN}" + u.password + "::::::\n");
        ::chmod(path.c_str(), 0644);
    }
}

// Rebuilt on every Start from the current ports and certificate. As root, logins run as dovenull
// and internal work as dovecot; otherwise both run as the current user, and the internal group is
// the current group.
void DovecotServer::WriteConfig()
{
    std::string d = dir_.Path();
    bool root = ::geteuid() == 0;
    std::string loginUser = root ? "dovenull" : UserName(::getuid());
    std::string internalUser = root ? "dovecot" : loginUser;
    // With TLS also an address the test certificates do not name.
    const std::string addresses = tls_.Empty() ? "127.0.0.1" : "127.0.0.1 127.0.0.3";
    std::ostringstream c;
    // Without TLS: ssl = no and the imaps listener gets port 0. With TLS: ssl = required, at least
    // TLS 1.2, and pop3s and imaps listeners. Loopback counts as a trusted network only when
    // trustLoopback_ is set, and failed logins are answered without delay.
    c << "protocols = pop3 imap\n"
      << "listen = 127.0.0.1\n"
      << "base_dir = " << d << "/run\n"
      << "state_dir = " << d << "/state\n"
      << "log_path = " << d << "/dovecot.log\n"
      << "info_log_path = " << d << "/dovecot.log\n"
      << (tls_.Empty() ? std::string("ssl = no\n")
                       : "ssl = required\nssl_min_protocol = TLSv1.2\nssl_cert = <" + tls_.certFile
                             + "\nssl_key = <" + tls_.keyFile + "\n")
      << "auth_verbose = yes\n"
      << "auth_failure_delay = 0\n"
      << (trustLoopback_ ? "login_trusted_networks = 127.0.0.0/8\n" : "login_trusted_networks =\n")
      << "disable_plaintext_auth = no\n"
      << "auth_mechanisms = plain login\n"
      << "default_login_user = " << loginUser << "\n"
      << "default_internal_user = " << internalUser << "\n"
      << (root ? std::string() : "default_internal_group = " + GroupName(::getgid()) + "\n")
      << "first_valid_uid = 1\n"
      << "first_valid_gid = 1\n"
      << "mail_location = maildir:" << d << "/mail/%u\n"
      << "mail_fsync = never\n"
      << "pop3_uidl_format = %08Xu%08Xv\n"
      << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " << d << "/passwd.d/%u\n}\n"
      << "userdb {\n  driver = static\n  args = uid=" << uid_ << " gid=" << gid_ << " home=" << d
      << "/mail/%u\n}\n"
      // One login process serves every connection, as on servers that
      // resume TLS sessions: a process per connection has its own ticket
      // keys and never resumes one.
      << "service pop3-login {\n  chroot =\n  service_count = 0\n  inet_listener pop3 {\n    address = " << addresses << "\n    port = "
      << port_ << "\n  }\n"
      << (tls_.Empty() ? std::string()
                       : "  inet_listener pop3s {\n    address = " + addresses + "\n    port = "
                             + std::to_string(tlsPort_) + "\n    ssl = yes\n  }\n")
      << "}\n"
      << "service imap-login {\n  chroot =\n  service_count = 0\n  inet_listener imap {\n    address = " << addresses
      << "\n    port = " << imapPort_ << "\n  }\n"
      << (tls_.Empty() ? std::string("  inet_listener imaps {\n    port = 0\n  }\n")
                       : "  inet_listener imaps {\n    address = " + addresses + "\n    port = "
                             + std::to_string(imapsPort_) + "\n    ssl = yes\n  }\n")
      << "}\n"
      // Trash is \Trash once it exists; tests make it when they need it.
      << "namespace inbox {\n  inbox = yes\n  separator = .\n  mailbox Trash {\n    special_use = \\Trash\n  }\n}\n"
      << "service anvil {\n  chroot =\n}\n";
    WriteFile(d + "/dovecot.conf", c.str());
}

namespace {

// True once nobody holds the loopback port any more (a stopped server's
// children close their listeners a moment after it ends).
bool WaitUntilFree(int port, int timeoutMs)
{
    // SO_REUSEADDR lets bind succeed past connections left in TIME_WAIT, so only a live holder of
    // the port makes it fail; probes repeat every 10 ms until the deadline.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(std::uint16_t(port));
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (free)
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

// Stops the server, then waits up to 5 s per port for every port to be released. Start reuses the
// same ports only if all were freed and otherwise picks new ones; the certificate is swapped first
// so the new config uses it.
void DovecotServer::Restart(ServerCertificate tls)
{
    Stop();
    const bool free = WaitUntilFree(port_, 5000) && (tlsPort_ == 0 || WaitUntilFree(tlsPort_, 5000))
                      && WaitUntilFree(imapPort_, 5000) && (imapsPort_ == 0 || WaitUntilFree(imapsPort_, 5000));
    tls_ = std::move(tls);
    Start(free);
}

// Up to three attempts. The first reuses the current ports when samePorts is set, and later
// attempts draw new ones. Each do-while loop draws again until its port differs from those already
// chosen.
void DovecotServer::Start(bool samePorts)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!samePorts || attempt > 0) {
            port_ = FreeLoopbackPort();
            if (!tls_.Empty())
                do
                    tlsPort_ = FreeLoopbackPort();
                while (tlsPort_ == port_);
            do
                imapPort_ = FreeLoopbackPort();
            while (imapPort_ == port_ || imapPort_ == tlsPort_);
            imapsPort_ = 0;
            if (!tls_.Empty())
                do
                    imapsPort_ = FreeLoopbackPort();
                while (imapsPort_ == port_ || imapsPort_ == tlsPort_ || imapsPort_ == imapPort_);
        }
        WriteConfig();
        std::string conf = dir_.Path() + "/dovecot.conf";
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            // The server must not outlive a crashed test.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // Only standard input and output go to /dev/null; the config's log_path holds
            // Dovecot's log.
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::execl("/usr/sbin/dovecot", "dovecot", "-F", "-c", conf.c_str(), (char*)nullptr);
            ::_exit(127);
        }
        // Ready only when AwaitListening sees the POP3 port and every other configured listener
        // answers within 5 s; otherwise the server is stopped and the next attempt starts afresh.
        if (AwaitListening(pid_, port_) && (tls_.Empty() || WaitForPort(tlsPort_, 5000)) && WaitForPort(imapPort_, 5000)
            && (imapsPort_ == 0 || WaitForPort(imapsPort_, 5000)))
            return;
        StopServer(pid_);
    }
    // After three failed attempts, the exception carries the Dovecot log.
    throw std::runtime_error("Dovecot did not start:\n" + Log());
}

void DovecotServer::Stop()
{
    StopServer(pid_);
}

std::string DovecotServer::CreateFolder(const std::string& user, const std::string& name)
{
    // A subfolder is a dot-prefixed directory inside the user's maildir, so "Trash" becomes
    // mail/<user>/.Trash, with its own new, cur and tmp.
    std::string root = Maildir(user) + "/." + name;
    fs::create_directories(root);
    Own(root);
    for (const char* sub : {"new", "cur", "tmp"}) {
        fs::create_directories(root + "/" + sub);
        Own(root + "/" + sub);
    }
    return root;
}

void DovecotServer::Deliver(const std::string& user, const std::string& rawMessage)
{
    std::string root = Maildir(user);
    // The name joins the current second, a per-server counter and the process id, so two
    // deliveries in the same second still get different names.
    std::string name = std::to_string(::time(nullptr)) + ".M" + std::to_string(++serial_) + "P"
                       + std::to_string(::getpid()) + ".mirlatest";
    std::string tmp = root + "/tmp/" + name;
    WriteFile(tmp, ToLf(rawMessage));
    Own(tmp);
    // Into new/ in one rename, as a delivery agent does.
    fs::rename(tmp, root + "/new/" + name);
}

namespace {

// Dovecot's mail processes (one per session) that the master `master`
// still runs: a client that sent QUIT without waiting for the answer
// leaves one behind for a moment, and its last sync of the maildir may
// move files after a clear has looked at a folder.
int MailProcesses(pid_t master)
{
    int count = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        // Only numeric entries of /proc are processes; others are skipped.
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // In stat the command name sits in parentheses and may contain spaces, so parsing resumes
        // after the last ')', where the state and then the parent pid follow.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid != master)
            continue;
        std::ifstream commFile(e.path() / "comm");
        std::string comm;
        std::getline(commFile, comm);
        // comm holds the process name, which picks out pop3 and imap workers among the master's
        // children.
        if (comm == "pop3" || comm == "imap")
            ++count;
    }
    return count;
}

} // namespace

void DovecotServer::Clear(const std::string& user)
{
    // Waits up to 5 s until no pop3 or imap worker remains, and clears the folders even when the
    // wait times out; a stopped server (pid 0 or less) is not waited for.
    WaitUntil([this] { return pid_ <= 0 || MailProcesses(pid_) == 0; }, 5000, 10);
    std::string root = Maildir(user);
    for (const char* sub : {"new", "cur", "tmp"})
        for (const auto& e : fs::directory_iterator(root + "/" + sub))
            fs::remove(e.path());
    // Dovecot trusts its own record of the folders while their times look
    // unchanged; files removed and delivered behind its back within the
    // same second would then go unseen. Without the record it reads them.
    for (const auto& e : fs::directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        // Removes Dovecot's uidlist and every file whose name starts with dovecot.index.
        if (name == "dovecot-uidlist" || name.rfind("dovecot.index", 0) == 0)
            fs::remove(e.path());
    }
}

std::vector<std::string> DovecotServer::Messages(const std::string& user) const
{
    std::vector<std::pair<std::string, std::string>> found;
    std::string root = Maildir(user);
    // Reads new and cur; tmp is skipped because files there are not yet delivered.
    for (const char* sub : {"new", "cur"})
        for (const auto& e : fs::directory_iterator(root + "/" + sub))
            found.emplace_back(e.path().filename().string(), ReadFile(e.path().string()));
    // Sorting by file name makes the order independent of directory listing order; only the
    // contents are returned.
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found)
        out.push_back(std::move(f.second));
    return out;
}

std::string DovecotServer::Log() const
{
    return ReadFile(dir_.Path() + "/dovecot.log");
}

std::string SmtpdServer::Unavailable()
{
    // Checks run in order: the binary, root, the two system users, and whether unshare works,
    // tried in a throwaway child so that this process keeps its own namespace.
    if (::access("/usr/sbin/smtpd", X_OK) != 0)
        return "OpenSMTPD (/usr/sbin/smtpd) is not installed";
    if (::geteuid() != 0)
        return "OpenSMTPD runs only as root (it switches users and chroots); run the tests as root to include it";
    if (!::getpwnam("opensmtpd") || !::getpwnam("opensmtpq"))
        return "the opensmtpd/opensmtpq system users are missing";
    // A private mount namespace is what keeps instances apart.
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(::unshare(CLONE_NEWNS) == 0 ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "no private mount namespace (unshare) for OpenSMTPD here";
    return {};
}

SmtpdServer::SmtpdServer(const DovecotServer& store, std::string domain)
    : store_(store), domain_(std::move(domain)), dir_("mirla-smtpd")
{
    std::string reason = Unavailable();
    if (!reason.empty())
        throw std::runtime_error(reason);
    const std::string& d = dir_.Path();
    ::chmod(d.c_str(), 0755);
    // Modes 0755 and 0711 let OpenSMTPD's unprivileged processes get through the spool and run
    // folders.
    fs::create_directories(d + "/spool/smtpd");
    ::chmod((d + "/spool").c_str(), 0755);
    ::chmod((d + "/spool/smtpd").c_str(), 0711);
    fs::create_directories(d + "/run");
    ::chmod((d + "/run").c_str(), 0755);
    std::string vusers, userbase;
    // vusers maps user@domain to a user name; userbase gives each user the store's mail ids and
    // Dovecot maildir, so OpenSMTPD delivers straight into the folders Dovecot serves.
    for (const MailUser& u : store_.Users()) {
        vusers += u.name + "@" + domain_ + " " + u.name + "\n";
        userbase += u.name + " " + std::to_string(store_.MailUid()) + ":" + std::to_string(store_.MailGid()) + ":"
                    + store_.Maildir(u.name) + "\n";
    }
    WriteFile(d + "/vusers", vusers);
    WriteFile(d + "/userbase", userbase);
    // Three attempts, each with a new port and a rewritten config.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = FreeLoopbackPort();
        WriteFile(d + "/smtpd.conf",
                  "table vusers file:" + d + "/vusers\n"
                  "table users file:" + d + "/userbase\n"
                  "listen on 127.0.0.1 port " + std::to_string(port_) + "\n"
                  // Room for the 100 MB attachment of the composer's benchmark.
                  "smtp max-message-size 200M\n"
                  "action \"deliver\" maildir \"%{user.directory}\" virtual <vusers> userbase <users>\n"
                  "match from any for domain \"" + domain_ + "\" action \"deliver\"\n");
        ::chmod((d + "/smtpd.conf").c_str(), 0644);
        std::string conf = d + "/smtpd.conf", log = d + "/smtpd.log";
        std::string spool = d + "/spool", run = d + "/run";
        // The queue (/var/spool/smtpd) and control socket (/run) are fixed
        // paths; give this instance its own.
        pid_ = StartServer({"/usr/sbin/smtpd", "-d", "-f", conf}, log, [&] {
            // In the child, before exec: a new mount namespace, made private recursively so the
            // bind mounts stay out of the host's view, then this instance's spool and run folders
            // mounted over /var/spool and /run; any failure prints to the log and ends the child.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount(spool.c_str(), "/var/spool", nullptr, MS_BIND, nullptr) != 0
                || ::mount(run.c_str(), "/run", nullptr, MS_BIND, nullptr) != 0) {
                ::perror("mount namespace");
                return false;
            }
            return true;
        });
        if (AwaitListening(pid_, port_))
            return;
    }
    throw std::runtime_error("OpenSMTPD did not start:\n" + Log());
}

SmtpdServer::~SmtpdServer()
{
    Stop();
}

void SmtpdServer::Stop()
{
    StopServer(pid_);
}

bool WaitForMaildir(const DovecotServer& store, const std::string& user, std::size_t count, int timeoutMs)
{
    // Counts the files in new and cur every 20 ms until at least `count` are present; tmp is not
    // counted.
    const std::string root = store.Maildir(user);
    return WaitUntil(
        [&] {
            std::size_t n = 0;
            for (const char* sub : {"new", "cur"})
                for (const auto& e : fs::directory_iterator(root + "/" + sub)) {
                    (void)e;
                    ++n;
                }
            return n >= count;
        },
        timeoutMs, 20);
}

bool SmtpdServer::WaitForMessages(const std::string& user, std::size_t count, int timeoutMs) const
{
    return WaitForMaildir(store_, user, count, timeoutMs);
}

std::string SmtpdServer::Log() const
{
    return ReadFile(dir_.Path() + "/smtpd.log");
}

std::string SubmissionServer::Unavailable()
{
    // The interpreter is checked first, then whether it can import aiosmtpd; an empty result means
    // both passed.
    if (::access("/usr/bin/python3", X_OK) != 0)
        return "/usr/bin/python3 is not installed";
    if (RunProgram({"/usr/bin/python3", "-c", "import aiosmtpd"}) != 0)
        return "Python's aiosmtpd (Debian package python3-aiosmtpd) is not installed";
    return {};
}

SubmissionServer::SubmissionServer(const DovecotServer& store, Mode mode, ServerCertificate tls, bool offerAuth,
                                   std::string domain)
    : dir_("mirla-submission"), domain_(std::move(domain))
{
    std::string reason = Unavailable();
    if (!reason.empty())
        throw std::runtime_error(reason);
    const std::string& d = dir_.Path();
    // The users file holds name:password lines for the Dovecot store's users. The script gets the
    // store's mail folder and ids to deliver with; StartOnFreePort appends the port.
    std::string users;
    for (const MailUser& u : store.Users())
        users += u.name + ":" + u.password + "\n";
    WriteFile(d + "/users", users);
    std::vector<std::string> argv = {"/usr/bin/python3", MIRLA_SUBMISSION_SERVER, "--users", d + "/users",
                                     "--maildirs", store.Folder() + "/mail", "--domain", domain_,
                                     "--owner", std::to_string(store.MailUid()) + ":" + std::to_string(store.MailGid()),
                                     "--mode", mode == Mode::Plain ? "plain" : mode == Mode::Tls ? "tls" : "starttls"};
    // Certificate and key are passed only in tls or starttls mode.
    if (mode != Mode::Plain) {
        argv.insert(argv.end(), {"--cert", tls.certFile, "--key", tls.keyFile});
    }
    if (!offerAuth)
        argv.push_back("--no-auth");
    if (!StartOnFreePort(argv, d + "/server.log", pid_, port_))
        throw std::runtime_error("The submission server did not start:\n" + Log());
}

SubmissionServer::~SubmissionServer()
{
    StopServer(pid_);
}

std::string SubmissionServer::Log() const
{
    return ReadFile(dir_.Path() + "/server.log");
}

// tls_ records only whether a certificate was given. The request log starts empty, so Requests
// sees only requests made to this server.
WebServer::WebServer(ServerCertificate tls) : dir_("mirla-web"), tls_(!tls.Empty())
{
    const std::string& d = dir_.Path();
    fs::create_directory(d + "/pages");
    WriteFile(d + "/requests.log", "");
    std::vector<std::string> argv = {"/usr/bin/python3", MIRLA_WEB_SERVER, "--pages", d + "/pages",
                                     "--log", d + "/requests.log"};
    if (tls_)
        argv.insert(argv.end(), {"--cert", tls.certFile, "--key", tls.keyFile});
    if (!StartOnFreePort(argv, d + "/server.log", pid_, port_))
        throw std::runtime_error("The web server did not start:\n" + Log());
}

WebServer::~WebServer()
{
    StopServer(pid_);
}

std::string WebServer::Base() const
{
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void WebServer::SetPage(const std::string& name, const std::string& body)
{
    // Written aside and renamed, so a request never sees half a page.
    const std::string path = dir_.Path() + "/pages/" + name;
    WriteFile(path + ".new", body);
    fs::rename(path + ".new", path);
}

std::vector<WebServer::Request> WebServer::Requests() const
{
    std::vector<Request> out;
    std::istringstream in(ReadFile(dir_.Path() + "/requests.log"));
    // Each log line is split on tabs, and resize(4) pads missing fields with empty strings and
    // drops extra ones, so "GET\t/a" gives {"GET", "/a", "", ""}.
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::size_t from = 0;
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            f.push_back(line.substr(from, tab - from));
        f.push_back(line.substr(from));
        f.resize(4);
        out.push_back({f[0], f[1], f[2], f[3]});
    }
    return out;
}

void WebServer::ClearRequests()
{
    // Empties the request log that Requests reads.
    WriteFile(dir_.Path() + "/requests.log", "");
}

std::string WebServer::Log() const
{
    return ReadFile(dir_.Path() + "/server.log");
}

void StopServer(pid_t& pid)
{
    // Does nothing for a pid of 0 or less, so a second call, or a call for a server that already
    // exited, is harmless.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    const pid_t child = pid;
    // SIGTERM first, then up to 5 s of WNOHANG polling, which also reaps the child; a child still
    // running after that gets SIGKILL and a blocking wait.
    if (!WaitUntil([child] { return ::waitpid(child, nullptr, WNOHANG) != 0; }, 5000, 10)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // Cleared so later calls know there is nothing left to stop.
    pid = -1;
}

}  // namespace mirla::test
