#pragma once

#include "platform/SoundPlayer.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// A worker thread in front of the output (libcanberra unless told
// otherwise): opening the audio device or sound server can take a while (or
// time out when there is none), and the UI thread must never wait for it.
class CanberraSoundPlayer final : public SoundPlayer {
public:
    CanberraSoundPlayer();
    explicit CanberraSoundPlayer(std::unique_ptr<SoundOutput> output);
    ~CanberraSoundPlayer() override;

    void Play(const std::string& file) override;

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    bool stopping_ = false;
    std::unique_ptr<SoundOutput> output_;   // used by the worker only
    std::thread worker_;
};
