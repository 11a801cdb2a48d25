#include "platform/GlobalHotkeys.h"
#include "XServer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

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
    }

    // Sends keys through the X server and collects what arrives meanwhile.
    std::vector<int> Press(const std::string& keys, int waitMs = 3000)
    {
        fired_.clear();
        EXPECT_EQ(server_->Run("xdotool key " + keys), 0);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < waitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            if (!fired_.empty() && t.elapsed() > 300)
                break;
            QThread::msleep(10);
        }
        return fired_;
    }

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
    EXPECT_TRUE(Press("ctrl+q", 500).empty());
    EXPECT_TRUE(Press("q", 500).empty());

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
    EXPECT_TRUE(Press("ctrl+shift+q", 500).empty());

    ASSERT_TRUE(hotkeys_->RegisterTextHotKey(1, "Maj+Ctrl+Q"));
    hotkeys_->UnregisterHotKey(1);
    EXPECT_TRUE(Press("ctrl+shift+q", 500).empty());

    // Registering an id again moves it to the new key.
    ASSERT_TRUE(hotkeys_->RegisterTextHotKey(1, "Maj+Ctrl+Q"));
    ASSERT_TRUE(hotkeys_->RegisterTextHotKey(1, "Maj+Ctrl+W"));
    EXPECT_TRUE(Press("ctrl+shift+q", 500).empty());
    EXPECT_EQ(Press("ctrl+shift+w"), std::vector<int>{1});
}
