#pragma once

#include "ScriptedServer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace mirla::test {

// A POP3 mailbox of messages "m1", "m2", ... (unique ids "uid-m1", ...) on
// a scripted server, whose answer to one command the test can hold back
// until it lets it go: a server slow or silent at exactly that step. It
// logs every command; DELE takes effect at QUIT, as on a real server.
class HeldPop3 {
public:
    explicit HeldPop3(int messages)
    {
        for (int i = 1; i <= messages; ++i)
            subjects_.push_back("m" + std::to_string(i));
        server_ = std::make_unique<ScriptedServer>("+OK ready\r\n", [this](const std::string& line) { return Answer(line); });
    }
    ~HeldPop3()
    {
        Release();
        server_.reset();
    }

    int Port() const { return server_->Port(); }
    // The answer to `command` (as the client sends it) waits for Release.
    void HoldBack(const std::string& command)
    {
        std::lock_guard lock(mutex_);
        held_ = command;
        released_ = false;
    }
    void Release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // The command has come (its answer may still be held back).
    bool Saw(const std::string& command) const
    {
        std::lock_guard lock(mutex_);
        return std::find(log_.begin(), log_.end(), command) != log_.end();
    }
    std::vector<std::string> Commands() const
    {
        std::lock_guard lock(mutex_);
        return log_;
    }
    std::vector<std::string> Subjects() const
    {
        std::lock_guard lock(mutex_);
        return subjects_;
    }

private:
    static std::string Text(const std::string& subject)
    {
        return "From: Sender <sender@example.org>\r\nSubject: " + subject + "\r\n\r\nbody of " + subject + "\r\n";
    }

    ScriptedServer::Reply Answer(const std::string& line)
    {
        std::unique_lock lock(mutex_);
        log_.push_back(line);
        if (line == held_)
            changed_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
        const std::string verb = line.substr(0, line.find(' '));
        const std::string arg = line.size() > verb.size() ? line.substr(verb.size() + 1) : std::string();
        const std::size_t n = std::size_t(std::atoi(arg.c_str()));
        const bool known = n >= 1 && n <= subjects_.size();
        if (verb == "USER" || verb == "PASS" || verb == "NOOP")
            return {"+OK\r\n"};
        if (verb == "STAT")
            return {"+OK " + std::to_string(subjects_.size()) + " 300\r\n"};
        if (verb == "UIDL" && known)
            return {"+OK " + std::to_string(n) + " uid-" + subjects_[n - 1] + "\r\n"};
        if ((verb == "TOP" || verb == "RETR") && known)
            return {"+OK\r\n" + Text(subjects_[n - 1]) + ".\r\n"};
        if (verb == "DELE" && known) {
            deleted_.insert(n);
            return {"+OK\r\n"};
        }
        if (verb == "QUIT") {
            for (auto at = deleted_.rbegin(); at != deleted_.rend(); ++at)
                subjects_.erase(subjects_.begin() + long(*at - 1));
            deleted_.clear();
            return {"+OK\r\n"};
        }
        return {"-ERR\r\n"};
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string held_;
    bool released_ = true;
    std::vector<std::string> log_;
    std::vector<std::string> subjects_;
    std::set<std::size_t> deleted_;
    std::unique_ptr<ScriptedServer> server_;
};

} // namespace mirla::test
