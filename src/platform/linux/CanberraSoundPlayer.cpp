#include "platform/linux/CanberraSoundPlayer.h"

#include <canberra.h>

namespace {
// Only the newest request matters: a burst of new-mail events (a check-all
// pass) must not queue up a row of the same sound.
constexpr std::size_t kMaxQueued = 1;
}

CanberraSoundPlayer::CanberraSoundPlayer() : worker_([this] { Run(); }) {}

CanberraSoundPlayer::~CanberraSoundPlayer()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void CanberraSoundPlayer::Play(const std::string& file)
{
    if (file.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        while (queue_.size() >= kMaxQueued)
            queue_.pop_front();
        queue_.push_back(file);
    }
    wake_.notify_one();
}

void CanberraSoundPlayer::Run()
{
    ca_context* context = nullptr;
    for (;;) {
        std::string file;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                break;
            file = std::move(queue_.front());
            queue_.pop_front();
        }
        if (!context) {
            if (ca_context_create(&context) != CA_SUCCESS) {
                context = nullptr;
                continue; // no audio at all: requests are dropped
            }
            ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Mirla",
                                    CA_PROP_APPLICATION_ID, "mirla", nullptr);
        }
        // Failures (no device, unreadable or broken file) are ignored on purpose.
        ca_context_play(context, 0, CA_PROP_MEDIA_FILENAME, file.c_str(),
                        CA_PROP_EVENT_DESCRIPTION, "New mail", nullptr);
    }
    if (context)
        ca_context_destroy(context);
}

std::unique_ptr<SoundPlayer> CreateSoundPlayer()
{
    return std::make_unique<CanberraSoundPlayer>();
}
