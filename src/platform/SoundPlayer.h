#pragma once

#include <memory>
#include <string>

// Plays sound files (the new-mail and reminder sounds) without waiting: Play
// returns at once. An empty name, or one that names no existing file,
// requests nothing; a file that is broken or cannot be played is silently
// ignored by the output.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void Play(const std::string& file) = 0;
};

// Where a player's requests end up: called on the player's own thread, one
// request at a time, and destroyed there.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    virtual void Play(const std::string& file) = 0;
};

// The desktop's sound output (libcanberra, on a thread of its own).
std::unique_ptr<SoundPlayer> CreateSoundPlayer();
// The same player, handing its requests to `output` instead.
std::unique_ptr<SoundPlayer> CreateSoundPlayer(std::unique_ptr<SoundOutput> output);
