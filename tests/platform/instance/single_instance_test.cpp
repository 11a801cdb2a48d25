// Single instance between real processes: the probe program plays the
// running watcher and the second start.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime_.isValid());
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("XDG_RUNTIME_DIR", runtime_.path());
        name_ = "mirla-t" + QString::number(::getpid());
    }

    void TearDown() override { StopPrimaries(); }

    void StopPrimaries()
    {
        for (QProcess* p : primaries_) {
            p->kill();
            p->waitForFinished(5000);
            delete p;
        }
        primaries_.clear();
    }

    QProcess* StartPrimary()
    {
        auto* p = new QProcess;
        primaries_.push_back(p);
        p->setProcessEnvironment(env_);
        p->start(MIRLA_INSTANCE_PROBE, {name_, "primary"});
        EXPECT_TRUE(p->waitForStarted(5000));
        std::string line = ReadLine(p);
        EXPECT_EQ(line.rfind("READY ", 0), 0u) << line;
        socketPath_ = line.size() > 6 ? line.substr(6) : "";
        return p;
    }

    static std::string ReadLine(QProcess* p, int timeoutMs = 10000)
    {
        while (!p->canReadLine())
            if (!p->waitForReadyRead(timeoutMs))
                return "";
        return p->readLine().trimmed().toStdString();
    }

    // Runs a second start to its end and returns what it printed.
    std::string Second(const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(MIRLA_INSTANCE_PROBE, QStringList{name_, "start"} + args);
        EXPECT_TRUE(p.waitForFinished(20000));
        return p.readAllStandardOutput().trimmed().toStdString();
    }

    std::string Folder() const { return runtime_.path().toStdString() + "/" + name_.toStdString(); }

    QTemporaryDir runtime_;
    QProcessEnvironment env_;
    QString name_;
    std::vector<QProcess*> primaries_;
    std::string socketPath_;  // where the last primary listens
};

TEST_F(SingleInstanceTest, FirstStartIsPrimaryInPrivateFolder)
{
    EXPECT_EQ(Second({"/some/file"}).rfind("PRIMARY", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::lstat(Folder().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST_F(SingleInstanceTest, SecondStartWithoutArgumentEndsAndLeavesPrimaryAlone)
{
    QProcess* primary = StartPrimary();
    EXPECT_EQ(Second({}), "HANDEDOVER");
    // The primary got nothing and still serves the next hand-over.
    EXPECT_EQ(Second({"/tmp/a b.txt"}), "HANDEDOVER");
    EXPECT_EQ(ReadLine(primary), "ARG /tmp/a b.txt");
    EXPECT_EQ(primary->state(), QProcess::Running);
}

TEST_F(SingleInstanceTest, SeveralHandOversArriveInOrder)
{
    QProcess* primary = StartPrimary();
    for (const char* arg : {"/x/1.pdf", "/x/2.pdf", "/x/\xE4\xB8\xAD.doc"}) {
        EXPECT_EQ(Second({arg}), "HANDEDOVER");
        EXPECT_EQ(ReadLine(primary), std::string("ARG ") + arg);
    }
}

TEST_F(SingleInstanceTest, StaleSocketOfCrashedRunDoesNotBlock)
{
    QProcess* crashed = StartPrimary();
    crashed->kill();  // SIGKILL: no clean-up, the socket file stays
    crashed->waitForFinished(5000);
    struct stat st {};
    ASSERT_EQ(::lstat((Folder() + "/instance.sock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));

    // With no primary alive, a start with an argument becomes primary itself.
    EXPECT_EQ(Second({"/f"}).rfind("PRIMARY", 0), 0u);
    QProcess* next = StartPrimary();
    EXPECT_EQ(Second({"/f"}), "HANDEDOVER");
    EXPECT_EQ(ReadLine(next), "ARG /f");
}

TEST_F(SingleInstanceTest, OpenFolderIsClosedToOthers)
{
    // An existing folder open to others is closed before use.
    ASSERT_EQ(::mkdir(Folder().c_str(), 0777), 0);
    ::chmod(Folder().c_str(), 0777);
    StartPrimary();
    struct stat st {};
    ASSERT_EQ(::lstat(Folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SingleInstanceTest, SymlinkedFolderIsRefused)
{
    QTemporaryDir elsewhere;
    ASSERT_EQ(::symlink(elsewhere.path().toLocal8Bit().constData(), Folder().c_str()), 0);
    // Falls back to the per-uid folder under /tmp instead of the link target.
    QProcess* primary = StartPrimary();
    (void)primary;
    struct stat st {};
    EXPECT_NE(::lstat((elsewhere.path().toStdString() + "/instance.sock").c_str(), &st), 0);
    std::string tmpFolder = "/tmp/" + name_.toStdString() + "-" + std::to_string(::geteuid());
    EXPECT_EQ(::lstat((tmpFolder + "/instance.sock").c_str(), &st), 0);
    for (QProcess* p : primaries_) {
        p->terminate();
        p->waitForFinished(5000);
    }
    ::unlink((tmpFolder + "/instance.lock").c_str());
    ::unlink((tmpFolder + "/instance.sock").c_str());
    ::rmdir(tmpFolder.c_str());
}

// Without XDG_RUNTIME_DIR, the shared temporary folder's entry is used only
// when it is ours and closed to others. Made first by another user, left
// open, or a link: it is passed over for a folder in the home, where every
// start of the user meets, so single instance still holds.
TEST_F(SingleInstanceTest, TakenTemporaryFolderFallsBackToTheHome)
{
    const std::string tmpFolder = "/tmp/" + name_.toStdString() + "-" + std::to_string(::geteuid());
    QTemporaryDir elsewhere;
    auto open = [&] { return ::mkdir(tmpFolder.c_str(), 0700) == 0 && ::chmod(tmpFolder.c_str(), 0777) == 0; };
    auto link = [&] { return ::symlink(elsewhere.path().toLocal8Bit().constData(), tmpFolder.c_str()) == 0; };
    auto foreign = [&] {
        return ::geteuid() == 0 && ::mkdir(tmpFolder.c_str(), 0700) == 0 && ::chown(tmpFolder.c_str(), 65534, 65534) == 0;
    };
    env_.remove("XDG_RUNTIME_DIR");
    for (const auto& [what, make] : {std::pair<const char*, std::function<bool()>>{"open to others", open},
                                      {"a link", link},
                                      {"another user's", foreign}}) {
        SCOPED_TRACE(what);
        QTemporaryDir home;
        env_.insert("HOME", home.path());
        if (!make()) {
            std::printf("[   NOTE   ] %s: not arranged here\n", what);
            ::rmdir(tmpFolder.c_str());
            continue;
        }
        struct stat before {};
        ASSERT_EQ(::lstat(tmpFolder.c_str(), &before), 0);

        QProcess* primary = StartPrimary();
        EXPECT_EQ(socketPath_.rfind(home.path().toStdString() + "/.cache/", 0), 0u) << socketPath_;
        EXPECT_EQ(Second({"/f"}), "HANDEDOVER");
        EXPECT_EQ(ReadLine(primary), "ARG /f");

        struct stat after {}, sock {};
        ASSERT_EQ(::lstat(tmpFolder.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_NE(::stat((tmpFolder + "/instance.sock").c_str(), &sock), 0);
        StopPrimaries();
        if (S_ISLNK(after.st_mode))
            ::unlink(tmpFolder.c_str());
        else
            fs::remove_all(tmpFolder);
    }
}

TEST_F(SingleInstanceTest, HostilePeersDoNotStopThePrimary)
{
    QProcess* primary = StartPrimary();
    std::string path = Folder() + "/instance.sock";
    auto rawConnect = [&] {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    };
    // A huge announced length is refused; a silent peer is dropped later.
    int big = rawConnect();
    const char header[4] = {char(0x7f), char(0xff), char(0xff), char(0xff)};
    ASSERT_EQ(::write(big, header, 4), 4);
    int silent = rawConnect();
    char c;
    EXPECT_EQ(::read(big, &c, 1), 0);  // closed without an answer
    ::close(big);

    EXPECT_EQ(Second({"/after"}), "HANDEDOVER");
    EXPECT_EQ(ReadLine(primary), "ARG /after");
    ::close(silent);
}

TEST_F(SingleInstanceTest, PeerOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    QProcess* primary = StartPrimary();
    // Open the way on purpose, so only the peer check stands between.
    std::string path = Folder() + "/instance.sock";
    ::chmod(runtime_.path().toLocal8Bit().constData(), 0755);
    ::chmod(Folder().c_str(), 0755);
    ::chmod(path.c_str(), 0777);
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            ::_exit(3);
        const char msg[] = {0, 0, 0, 5, '/', 'e', 'v', 'i', 'l'};
        // The first instance may already have dropped us: a refused peer
        // must see a closed socket, not die of SIGPIPE.
        if (::send(fd, msg, sizeof msg, MSG_NOSIGNAL) < 0) {
        }
        char c = 0;
        ::_exit(::read(fd, &c, 1) == 1 && c == 'A' ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "another user's hand-over was accepted";
    EXPECT_EQ(Second({"/mine"}), "HANDEDOVER");
    EXPECT_EQ(ReadLine(primary), "ARG /mine");
}

} // namespace
