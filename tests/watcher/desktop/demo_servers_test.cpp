/*
 * Runs the demo-servers program as a child, with its output going to a file. It waits for the
 * "ready" line and then checks, through the command-line client, that the accounts it wrote count
 * the sample mail. Where an SMTP port is printed, it sends one message with curl and sees it
 * counted. Finally it stops the child with SIGTERM and checks the exit status and that the POP3
 * port has closed.
 */
#include "TestServers.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using mirla::test::TempDir;
using mirla::test::WaitUntil;

namespace {

// Runs a shell line and returns all of its output. The exit code is -1 when popen fails or the
// command did not exit normally.
std::string RunCapture(const std::string& line, int* code)
{
    std::string out;
    FILE* p = popen(line.c_str(), "r");
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int status = p ? pclose(p) : -1;
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

} // namespace

// The demo's mail system: its settings folder points at working POP3 and
// IMAP servers with sample mail, and stopping it takes the server down.
TEST(DemoServers, SettingsFolderPointsAtAWorkingMailSystemUntilStopped)
{
    TempDir work("mirla-demo-test");
    const std::string config = work.Path() + "/config";
    const std::string out = work.Path() + "/servers.out";
    const pid_t pid = fork();
    // In the child, stdout goes to the file. "--every 3600" delays the demo's first extra delivery
    // by an hour, so the counts stay fixed during the test.
    if (pid == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        execl(MIRLA_DEMO_SERVERS, MIRLA_DEMO_SERVERS, "--config-dir", config.c_str(), "--every", "3600",
              static_cast<char*>(nullptr));
        // _exit is reached only if exec failed. It leaves without running the parent's cleanup in
        // the child.
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    std::string ready;
    // The wait ends only once the output ends with a newline, so the whole "ready" line with all
    // its ports has been written.
    WaitUntil([&] { return (ready = mirla::test::ReadFile(out)).find("ready ") != std::string::npos &&
                           ready.back() == '\n'; }, 30000);
    // Without --wizard, "imap" is the first line, printed before "ready".
    ASSERT_EQ(ready.rfind("imap ", 0), 0u) << ready;
    ready = ready.substr(ready.find("ready "));
    // stoi reads the digits after "ready " and stops at the blank or newline that follows.
    const int port = std::stoi(ready.substr(6));

    int code = -1;
    const std::string checked = RunCapture(std::string(MIRLA_CLI) + " check --config-dir " + config, &code);
    EXPECT_EQ(code, 0);
    // Office is IMAP: of its three messages one was read, and it counts
    // only the unread ones.
    EXPECT_EQ(checked, "Demo 3 封信    \nTeam 沒信 \nOffice 2 封信    \n總計  : 5 封郵件 \n");
    const std::string ini = mirla::test::ReadFile(config + "/Mirla.ini");
    EXPECT_NE(ini.find("autoconnect =1"), std::string::npos);
    EXPECT_NE(ini.find("icon_tray =1"), std::string::npos);

    // Where OpenSMTPD runs, mail sent to a demo address arrives in its box.
    const std::string rest = ready.substr(6, ready.find('\n') - 6);
    if (rest.find(' ') != std::string::npos) {
        const int smtp = std::stoi(rest.substr(rest.find(' ') + 1));
        mirla::test::WriteFile(work.Path() + "/mail.txt", "Subject: sent in the demo\r\n\r\nhello\r\n");
        EXPECT_EQ(mirla::test::RunProgram({"curl", "-s", "smtp://127.0.0.1:" + std::to_string(smtp),
                                           "--mail-from", "someone@demo.invalid", "--mail-rcpt",
                                           "team@demo.invalid", "-T", work.Path() + "/mail.txt"}),
                  0);
        std::string again;
        // The check is re-run every 200 ms, for up to 10 s, until Team shows one message.
        WaitUntil(
            [&] {
                again = RunCapture(std::string(MIRLA_CLI) + " check --config-dir " + config, &code);
                return again.find("Team 1 ") != std::string::npos;
            },
            10000, 200);
        EXPECT_EQ(again, "Demo 3 封信    \nTeam 1 封信   \nOffice 2 封信    \n總計  : 6 封郵件 \n");
        const std::string ini2 = mirla::test::ReadFile(config + "/Mirla.ini");
        EXPECT_NE(ini2.find("smtpport =" + std::to_string(smtp)), std::string::npos);
    }

    // The demo takes SIGTERM as its stop signal and exits with 0. A POP3 port that no longer
    // answers shows that the server was removed.
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(mirla::test::WaitForPort(port, 500)) << "the POP3 server outlived the demo";
}
