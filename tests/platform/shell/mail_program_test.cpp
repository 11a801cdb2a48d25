// The desktop's mail program: the real xdg-mime names it in a throwaway
// user's folders, and a script standing in for it records its arguments.
#include "platform/DesktopOpener.h"
#include "QtTestApp.h"
#include "WaitUntil.h"
#include "XdgSandbox.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

class MailProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureQtApp<QCoreApplication>(); }

    void SetUp() override
    {
        fs::create_directories(xdg.root / "config");
        fs::create_directories(xdg.root / "data/applications");
        fs::create_directories(xdg.root / "bin dir");
    }

    // A program at `name` in a folder whose name has a blank; it writes its
    // arguments, each ended by a NUL, to `name`.args.
    fs::path RecordingProgram(const std::string& name)
    {
        const fs::path program = xdg.root / "bin dir" / name;
        std::ofstream(program) << "#!/bin/sh\nout='" << program.string() << ".args'\n"
                               << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.tmp\"\n"
                               << "mv \"$out.tmp\" \"$out\"\n";
        fs::permissions(program, fs::perms::owner_all);
        return program;
    }

    // The user's mailto program is the entry `id` with this Exec value.
    void Register(const std::string& id, const std::string& exec)
    {
        std::ofstream(xdg.root / "data/applications" / id)
            << "[Desktop Entry]\nType=Application\nName=Mail\nExec=" << exec
            << "\nMimeType=x-scheme-handler/mailto;\n";
        std::ofstream(xdg.root / "config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/mailto=" << id << "\n";
    }

    struct Outcome {
        std::optional<Words> recorded;      // what the program received
        std::optional<std::string> failed;  // what the failure report named
    };

    // Asks for the mail program and waits (at most 10 s) for the program's
    // record or the failure report.
    Outcome Start(const fs::path& program)
    {
        Outcome o;
        auto opener = CreateDesktopOpener();
        opener->StartMailProgram([&o](const std::string& p) { o.failed = p; });
        const fs::path args = program.string() + ".args";
        mirla::test::WaitUntil([&] { return o.failed || fs::exists(args); }, 10000, 10,
                               [] { QCoreApplication::processEvents(); });
        if (fs::exists(args)) {
            std::ifstream in(args, std::ios::binary);
            Words words;
            for (std::string w; std::getline(in, w, '\0');)
                words.push_back(w);
            o.recorded = words;
        }
        return o;
    }

    XdgSandbox xdg;
};

} // namespace

TEST_F(MailProgramTest, RegisteredProgramStartsWithItsArgumentsAndNoFieldCodes)
{
    const fs::path program = RecordingProgram("mailer");
    Register("org.example.Mailer.desktop", "\"" + program.string() + "\" --compose %u \"two words\" 100%% %F");
    const Outcome o = Start(program);
    EXPECT_EQ(o.failed, std::nullopt);
    EXPECT_EQ(o.recorded, (Words{"--compose", "two words", "100%"}));
}

TEST_F(MailProgramTest, ThunderbirdIsAskedForItsMailWindow)
{
    const fs::path program = RecordingProgram("thunderbird");
    Register("thunderbird.desktop", "\"" + program.string() + "\" %u");
    const Outcome o = Start(program);
    EXPECT_EQ(o.failed, std::nullopt);
    EXPECT_EQ(o.recorded, (Words{"-mail"}));
}

TEST_F(MailProgramTest, NoRegisteredProgramOrOneThatCannotStartIsReported)
{
    // Nothing registered: reported without a program, nothing starts.
    const fs::path program = RecordingProgram("mailer");
    Outcome o = Start(program);
    EXPECT_EQ(o.failed, "");
    EXPECT_EQ(o.recorded, std::nullopt);

    // Registered, but the program is gone.
    Register("gone.desktop", "/nonexistent/mailer %u");
    o = Start(program);
    EXPECT_EQ(o.failed, "/nonexistent/mailer");
}
