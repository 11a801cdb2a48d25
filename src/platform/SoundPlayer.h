#pragma once

#include <memory>
#include <string>

// Plays sound files (the new-mail and reminder sounds) without waiting: Play
// returns at once, and a file that is missing, broken or cannot be played
// is silently ignored.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void Play(const std::string& file) = 0;
};

// The desktop's sound output (libcanberra, on a thread of its own).
std::unique_ptr<SoundPlayer> CreateSoundPlayer();
