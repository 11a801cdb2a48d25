#pragma once

#include "platform/SoundPlayer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

struct ca_context;

// libcanberra behind a worker thread: opening the audio device or sound
// server can take a while (or time out when there is none), and the UI
// thread must never wait for it.
class CanberraSoundPlayer final : public SoundPlayer {
public:
    CanberraSoundPlayer();
    ~CanberraSoundPlayer() override;

    void Play(const std::string& file) override;

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    bool stopping_ = false;
    std::thread worker_;
};
