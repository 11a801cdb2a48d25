#include "platform/SoundPlayer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What the player handed to its output. The output holds on to the first
// request until the test opens the gate, so that every later Play runs while
// the output is busy: a Play that waited for it would time the gate out.
struct Requests {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> files;
    bool gateOpen = false;
    bool gateTimedOut = false;

    bool WaitForCount(std::size_t n)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return files.size() >= n; });
    }
    void OpenGate()
    {
        std::lock_guard lock(mutex);
        gateOpen = true;
        changed.notify_all();
    }
};

class RecordingOutput final : public SoundOutput {
public:
    explicit RecordingOutput(Requests& requests) : r_(requests) {}
    void Play(const std::string& file) override
    {
        std::unique_lock lock(r_.mutex);
        r_.files.push_back(file);
        r_.changed.notify_all();
        if (!r_.changed.wait_for(lock, 10s, [&] { return r_.gateOpen; }))
            r_.gateTimedOut = true;
    }

private:
    Requests& r_;
};

std::string MakeFile(const QTemporaryDir& dir, const char* name)
{
    std::string path = dir.filePath(name).toStdString();
    std::ofstream(path) << "RIFF";
    return path;
}

} // namespace

TEST(SoundPlayer, MissingFilesAndEmptyNamesAreIgnoredWithoutWaiting)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string first = MakeFile(dir, "first.wav");
    const std::string second = MakeFile(dir, "second.wav");
    const std::string newest = MakeFile(dir, "newest.wav");
    Requests r;
    {
        auto player = CreateSoundPlayer(std::make_unique<RecordingOutput>(r));
        player->Play(first);
        ASSERT_TRUE(r.WaitForCount(1));
        // The output is busy now. Of a burst only the newest sound is kept,
        // and names that request nothing must not displace it.
        player->Play(second);
        player->Play(newest);
        player->Play("");
        player->Play(dir.filePath("missing.wav").toStdString());
        player->Play(dir.path().toStdString()); // a folder is no sound file
        r.OpenGate();
        ASSERT_TRUE(r.WaitForCount(2));
    }
    EXPECT_EQ(r.files, (std::vector<std::string> {first, newest}));
    EXPECT_FALSE(r.gateTimedOut);
}
