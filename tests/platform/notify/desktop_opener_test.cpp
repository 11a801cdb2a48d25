#include "QtTestApp.h"
#include "WaitUntil.h"
#include "platform/DesktopOpener.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Runs OpenUrl or StartProgram with PATH set to a folder holding only the
// given xdg-open (or none), and tells whether the failure report came.
class DesktopOpenerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureQtApp<QCoreApplication>(); }
    void SetUp() override
    {
        ASSERT_TRUE(bin_.isValid());
        oldPath_ = qgetenv("PATH");
        qputenv("PATH", bin_.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("PATH", oldPath_); }

    void XdgOpenExitsWith(int code)
    {
        const std::string path = bin_.path().toStdString() + "/xdg-open";
        std::ofstream(path) << "#!/bin/sh\nexit " << code << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    // Waits up to 5 s for the report; a launch that works never reports.
    template <typename Launch>
    bool Fails(Launch launch)
    {
        bool failed = false;
        auto opener = CreateDesktopOpener();
        launch(*opener, [&failed] { failed = true; });
        return mirla::test::WaitUntil([&failed] { return failed; }, 1500, 10,
                                      [] { QCoreApplication::processEvents(); });
    }

    QTemporaryDir bin_;
    QByteArray oldPath_;
};

} // namespace

TEST_F(DesktopOpenerTest, AddressWithoutAHandlerOrWithoutXdgOpenIsReported)
{
    auto open = [](DesktopOpener& o, DesktopOpener::Failed f) { o.OpenUrl("mailto:", f); };
    EXPECT_TRUE(Fails(open)) << "no xdg-open at all";
    XdgOpenExitsWith(3);  // xdg-open: no program for this kind of address
    EXPECT_TRUE(Fails(open));
    XdgOpenExitsWith(0);
    EXPECT_FALSE(Fails(open));
}

TEST_F(DesktopOpenerTest, ProgramThatCannotStartIsReported)
{
    EXPECT_TRUE(Fails([](DesktopOpener& o, DesktopOpener::Failed f) {
        o.StartProgram("/nonexistent/mail-program", {"-compose"}, f);
    }));
    EXPECT_FALSE(Fails([](DesktopOpener& o, DesktopOpener::Failed f) { o.StartProgram("/bin/true", {"x y"}, f); }));
}
