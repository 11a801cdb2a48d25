#include "platform/linux/CanberraSoundPlayer.h"

#include <canberra.h>
#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace {
// Only the newest request matters: a burst of new-mail events (a check-all
// pass) must not queue up a row of the same sound.
constexpr std::size_t kMaxQueued = 1;

// The library is opened and the context made on the first request, on the
// worker thread: a slow or absent sound server never holds up the UI, and a
// run that plays nothing does not load the sound stack (half a dozen
// libraries) while it starts.
class CanberraOutput final : public SoundOutput {
public:
    ~CanberraOutput() override
    {
        if (context_)
            destroy_(context_);
        if (library_)
            ::dlclose(library_);
    }

    void Play(const std::string& file) override
    {
        if (!context_) {
            if (!Load() || create_(&context_) != CA_SUCCESS) {
                context_ = nullptr;
                return; // no audio at all: requests are dropped
            }
            props_(context_, CA_PROP_APPLICATION_NAME, "Mirla", CA_PROP_APPLICATION_ID, "mirla", nullptr);
        }
        // Failures (no device, unreadable or broken file) are ignored on purpose.
        play_(context_, 0, CA_PROP_MEDIA_FILENAME, file.c_str(), CA_PROP_EVENT_DESCRIPTION, "New mail", nullptr);
    }

private:
    template <typename F>
    void Find(F& f, const char* name)
    {
        f = reinterpret_cast<F>(::dlsym(library_, name));
    }

    bool Load()
    {
        if (!triedLoad_) {
            triedLoad_ = true;
            library_ = ::dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
            if (library_) {
                Find(create_, "ca_context_create");
                Find(props_, "ca_context_change_props");
                Find(play_, "ca_context_play");
                Find(destroy_, "ca_context_destroy");
            }
        }
        return create_ && props_ && play_ && destroy_;
    }

    void* library_ = nullptr;
    bool triedLoad_ = false;
    ca_context* context_ = nullptr;
    decltype(&ca_context_create) create_ = nullptr;
    decltype(&ca_context_change_props) props_ = nullptr;
    decltype(&ca_context_play) play_ = nullptr;
    decltype(&ca_context_destroy) destroy_ = nullptr;
};
} // namespace

CanberraSoundPlayer::CanberraSoundPlayer() : CanberraSoundPlayer(std::make_unique<CanberraOutput>()) {}

CanberraSoundPlayer::CanberraSoundPlayer(std::unique_ptr<SoundOutput> output)
    : output_(std::move(output)), worker_([this] { Run(); })
{
}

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
    // A missing file must not displace a queued sound that would play.
    std::error_code ec;
    if (file.empty() || !std::filesystem::is_regular_file(file, ec))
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
        output_->Play(file);
    }
    // The output was used on this thread only; it ends here too.
    output_.reset();
}

std::unique_ptr<SoundPlayer> CreateSoundPlayer()
{
    return std::make_unique<CanberraSoundPlayer>();
}

std::unique_ptr<SoundPlayer> CreateSoundPlayer(std::unique_ptr<SoundOutput> output)
{
    return std::make_unique<CanberraSoundPlayer>(std::move(output));
}
