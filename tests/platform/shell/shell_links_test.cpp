// The start-at-logon and send-to shortcuts in a throwaway user's XDG
// folders; the entries written are checked with desktop-file-validate.
#include "platform/ShellLinks.h"
#include "platform/linux/DesktopEntry.h"
#include "WaitUntil.h"
#include "XdgSandbox.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One of the two shortcuts, as the options dialog sees it.
struct Link {
    const char* name;
    void (ShellLinks::*update)(bool);
    bool (ShellLinks::*exists)() const;
    fs::path file;  // under the sandbox
};

std::vector<Link> Links()
{
    return {{"startup", &ShellLinks::UpdateStartupLink, &ShellLinks::StartupLinkExists,
             "config/autostart/mirla.desktop"},
            {"sendto", &ShellLinks::UpdateSendToLink, &ShellLinks::SendToLinkExists,
             "data/applications/mirla-qomail.desktop"}};
}

} // namespace

TEST(ShellLinksTest, ShortcutIsCreatedWhenMissingDeletedWhenOffAndNeverRewritten)
{
    for (const Link& link : Links()) {
        SCOPED_TRACE(link.name);
        XdgSandbox xdg;
        const fs::path file = xdg.root / link.file;
        auto links = CreateShellLinks("/usr/bin/mirla");
        auto update = [&](bool on) { ((*links).*link.update)(on); };
        auto exists = [&] { return ((*links).*link.exists)(); };

        update(false);
        EXPECT_FALSE(exists());
        EXPECT_FALSE(fs::exists(file));
        update(true);  // the folder does not exist yet
        EXPECT_TRUE(exists());
        EXPECT_NE(ReadFile(file).find("Exec=/usr/bin/mirla"), std::string::npos);

        // The user's own version of the shortcut stays as it is.
        std::ofstream(file, std::ios::trunc) << "[Desktop Entry]\nType=Application\nName=Mine\nExec=/bin/true\n";
        update(true);
        EXPECT_EQ(ReadFile(file), "[Desktop Entry]\nType=Application\nName=Mine\nExec=/bin/true\n");

        update(false);
        EXPECT_FALSE(exists());
        EXPECT_FALSE(fs::exists(file));
        update(false);
        EXPECT_FALSE(exists());

        // Deleted outside the program: shown as off, made again when on.
        update(true);
        fs::remove(file);
        EXPECT_FALSE(exists());
        update(true);
        EXPECT_TRUE(exists());
    }
}

// The send-to entry is offered by file managers only once the folder's
// MIME cache lists it; adding and removing the entry rebuilds the cache.
TEST(ShellLinksTest, SendToEntryReachesTheFolderMimeCache)
{
    if (QStandardPaths::findExecutable("update-desktop-database").isEmpty())
        GTEST_SKIP() << "desktop-file-utils is not installed";
    XdgSandbox xdg;
    const fs::path cache = xdg.root / "data/applications/mimeinfo.cache";
    auto links = CreateShellLinks("/usr/bin/mirla");
    auto waitFor = [&](bool listed) {
        return mirla::test::WaitUntil(
            [&] {
                return (ReadFile(cache).find("application/octet-stream=mirla-qomail.desktop;") != std::string::npos) ==
                       listed;
            },
            5000, 50);
    };
    links->UpdateSendToLink(true);
    EXPECT_TRUE(waitFor(true)) << ReadFile(cache);
    links->UpdateSendToLink(false);
    EXPECT_TRUE(waitFor(false)) << ReadFile(cache);
}

TEST(ShellLinksTest, FailuresChangeNothingAndAreNotReported)
{
    for (const Link& link : Links()) {
        SCOPED_TRACE(link.name);
        XdgSandbox xdg;
        const fs::path file = xdg.root / link.file;
        auto links = CreateShellLinks("/usr/bin/mirla");

        // A file where the folder should be: nothing can be created.
        fs::create_directories(file.parent_path().parent_path());
        std::ofstream(file.parent_path()) << "not a folder";
        ((*links).*link.update)(true);
        EXPECT_FALSE(((*links).*link.exists)());
        fs::remove(file.parent_path());

        // Something that cannot be deleted (a folder with content) stays.
        fs::create_directories(file / "inside");
        ((*links).*link.update)(false);
        EXPECT_TRUE(((*links).*link.exists)());
        EXPECT_TRUE(fs::is_directory(file / "inside"));
    }
    // No program path, or one the format cannot carry: no shortcut.
    for (const std::string program : {"", "/opt/\xA5\\/mirla"}) {
        XdgSandbox xdg;
        auto links = CreateShellLinks(program);
        links->UpdateStartupLink(true);
        links->UpdateSendToLink(true);
        EXPECT_FALSE(links->StartupLinkExists());
        EXPECT_FALSE(links->SendToLinkExists());
    }
}

TEST(ShellLinksTest, EntriesAreValidAndStartTheProgramWhateverItsPath)
{
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate missing: run scripts/deps.sh";

    {
        XdgSandbox xdg;
        auto links = CreateShellLinks("/usr/bin/mirla");
        links->UpdateStartupLink(true);
        links->UpdateSendToLink(true);
        EXPECT_EQ(ReadFile(xdg.root / Links()[0].file),
                  "[Desktop Entry]\nType=Application\nName=Mirla\nExec=/usr/bin/mirla\n");
        EXPECT_EQ(ReadFile(xdg.root / Links()[1].file),
                  "[Desktop Entry]\nType=Application\nName=QoMail (Mirla message)\nExec=/usr/bin/mirla %f\n"
                  "MimeType=application/octet-stream;\nNoDisplay=true\n");
    }

    for (const std::string program : {"/usr/bin/mirla", "/home/ann/My Programs/mirla", "/opt/\"quoted\" $HOME/mirla",
                                      "/opt/back\\slash/100%/mirla", "/opt/it's `here`;&|<>~*?#()/mirla",
                                      "/opt/郵件/mirla"}) {
        SCOPED_TRACE(program);
        XdgSandbox xdg;
        auto links = CreateShellLinks(program);
        links->UpdateStartupLink(true);
        links->UpdateSendToLink(true);
        for (const Link& link : Links()) {
            const fs::path file = xdg.root / link.file;
            ASSERT_TRUE(fs::exists(file)) << link.name;
            QProcess validate;
            validate.setProcessChannelMode(QProcess::MergedChannels);
            validate.start(validator, {QString::fromStdString(file.string())});
            ASSERT_TRUE(validate.waitForFinished(30000));
            EXPECT_EQ(validate.exitCode(), 0) << link.name;
            EXPECT_EQ(validate.readAll().toStdString(), "") << link.name;

            const std::optional<std::string> exec = DesktopEntry::Value(ReadFile(file), "Exec");
            ASSERT_TRUE(exec);
            EXPECT_EQ(DesktopEntry::ExecArguments(*exec), std::vector<std::string>{program}) << link.name;
        }
    }
}

// A watcher started with its own settings folder starts at logon (and from
// the send-to entry) with that folder: each argument quoted as the format
// asks, so a blank or a quote in the path reaches the program as it is.
TEST(ShellLinksTest, EntriesCarryTheArgumentsInUse)
{
    XdgSandbox xdg;
    auto links = CreateShellLinks("/usr/bin/mirla", {"--config-dir", "/home/ann/My Mail/mirla"});
    links->UpdateStartupLink(true);
    links->UpdateSendToLink(true);
    EXPECT_EQ(ReadFile(xdg.root / Links()[0].file),
              "[Desktop Entry]\nType=Application\nName=Mirla\n"
              "Exec=/usr/bin/mirla --config-dir \"/home/ann/My Mail/mirla\"\n");
    EXPECT_EQ(ReadFile(xdg.root / Links()[1].file),
              "[Desktop Entry]\nType=Application\nName=QoMail (Mirla message)\n"
              "Exec=/usr/bin/mirla --config-dir \"/home/ann/My Mail/mirla\" %f\n"
              "MimeType=application/octet-stream;\nNoDisplay=true\n");

    for (const std::string folder : {"/home/ann/.config/mirla", "/tmp/a \"b\" $c/100%", "/tmp/郵件 夾"}) {
        SCOPED_TRACE(folder);
        XdgSandbox sandbox;
        auto l = CreateShellLinks("/opt/My Programs/mirla", {"--config-dir", folder});
        l->UpdateStartupLink(true);
        const std::optional<std::string> exec = DesktopEntry::Value(ReadFile(sandbox.root / Links()[0].file), "Exec");
        ASSERT_TRUE(exec);
        EXPECT_EQ(DesktopEntry::ExecArguments(*exec),
                  (std::vector<std::string>{"/opt/My Programs/mirla", "--config-dir", folder}));
    }
    // An argument the format cannot carry: no entry rather than one that
    // reads other settings.
    XdgSandbox bad;
    auto l = CreateShellLinks("/usr/bin/mirla", {"--config-dir", "/tmp/\x01"});
    l->UpdateStartupLink(true);
    EXPECT_FALSE(l->StartupLinkExists());
}
