#include "platform/GlobalHotkeys.h"
#include "XServer.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

class X11Hotkeys : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new XServer();
        if (!server_->Ok())
            return;
        setenv("DISPLAY", server_->Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "platform_x11_test";
        static char* argv[] = {name, nullptr};
        app_ = new QGuiApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete app_;
        app_ = nullptr;
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server_->Ok()) << server_->Error();
        hotkeys_ = CreateGlobalHotkeys();
        QObject::connect(hotkeys_.get(), &GlobalHotkeys::Activated, [this](int id) { fired_.push_back(id); });
        ASSERT_TRUE(hotkeys_->RegisterTextHotKey(kSentinel, "Maj+Ctrl+Z"));
    }

    // Sends keys through the X server, then the sentinel hotkey, and
    // collects what arrived before the sentinel. The server delivers in
    // order, so once the sentinel is in, whatever the keys were to fire
    // (once or twice) has fired: "nothing" needs no fixed wait.
    std::vector<int> Press(const std::string& keys)
    {
        fired_.clear();
        EXPECT_EQ(server_->Run("xdotool key " + keys + " ctrl+shift+z"), 0);
        const bool in = mirla::test::WaitUntil([this] { return !fired_.empty() && fired_.back() == kSentinel; }, 5000,
                                               10, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); });
        EXPECT_TRUE(in) << "the sentinel hotkey never arrived";
        if (in)
            fired_.pop_back();
        return fired_;
    }

    static constexpr int kSentinel = 99;

    static XServer* server_;
    static QGuiApplication* app_;
    std::unique_ptr<GlobalHotkeys> hotkeys_;
    std::vector<int> fired_;
};

XServer* X11Hotkeys::server_ = nullptr;
QGuiApplication* X11Hotkeys::app_ = nullptr;

} // namespace

TEST_F(X11Hotkeys, CtrlShiftKeyReachesItsIdWithAndWithoutLockKeys)
{
    ASSERT_TRUE(hotkeys_->RegisterTextHotKey(0, "Maj+Ctrl+K"));
    ASSERT_TRUE(hotkeys_->RegisterTextHotKey(1, "Maj+Ctrl+Q"));

    EXPECT_EQ(Press("ctrl+shift+q"), std::vector<int>{1});
    EXPECT_EQ(Press("ctrl+shift+k"), std::vector<int>{0});
    // Only Ctrl + Shift: the key alone or with Ctrl only is not ours.
    EXPECT_TRUE(Press("ctrl+q").empty());
    EXPECT_TRUE(Press("q").empty());

    // NumLock and CapsLock on must not disable the hotkeys.
    ASSERT_EQ(server_->Run("xdotool key Num_Lock"), 0);
    EXPECT_EQ(Press("ctrl+shift+q"), std::vector<int>{1});
    ASSERT_EQ(server_->Run("xdotool key Caps_Lock"), 0);
    EXPECT_EQ(Press("ctrl+shift+k"), std::vector<int>{0});
    ASSERT_EQ(server_->Run("xdotool key Caps_Lock Num_Lock"), 0);
}

TEST_F(X11Hotkeys, UnregisteredAndShortTextsGrabNothing)
{
    EXPECT_FALSE(hotkeys_->RegisterTextHotKey(1, "Ctrl+Q"));
    EXPECT_FALSE(hotkeys_->RegisterTextHotKey(1, ""));
    EXPECT_TRUE(Press("ctrl+shift+q").empty());

    ASSERT_TRUE(hotkeys_->RegisterTextHotKey(1, "Maj+Ctrl+Q"));
    hotkeys_->UnregisterHotKey(1);
    EXPECT_TRUE(Press("ctrl+shift+q").empty());

    // Registering an id again moves it to the new key.
    ASSERT_TRUE(hotkeys_->RegisterTextHotKey(1, "Maj+Ctrl+Q"));
    ASSERT_TRUE(hotkeys_->RegisterTextHotKey(1, "Maj+Ctrl+W"));
    EXPECT_TRUE(Press("ctrl+shift+q").empty());
    EXPECT_EQ(Press("ctrl+shift+w"), std::vector<int>{1});
}
