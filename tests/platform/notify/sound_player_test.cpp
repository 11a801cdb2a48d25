#include "platform/SoundPlayer.h"

#include <gtest/gtest.h>

#include <chrono>

TEST(SoundPlayer, MissingFilesAndEmptyNamesAreIgnoredWithoutWaiting)
{
    const auto start = std::chrono::steady_clock::now();
    {
        auto player = CreateSoundPlayer();
        player->Play("");
        player->Play("/nonexistent/folder/new-mail.wav");
        player->Play("/etc/hostname"); // not a sound at all
    }
    // Generous bound: this only catches a Play or a shutdown that hangs on
    // the audio device.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}
