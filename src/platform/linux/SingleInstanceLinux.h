#pragma once

#include "platform/SingleInstance.h"

class QSocketNotifier;

// Unix-domain socket in a private (0700) per-user folder under
// $XDG_RUNTIME_DIR, else /tmp/mirla-<uid>, else (when another user took that
// name first) ~/.cache/mirla-<host>. An flock on a file beside the
// socket marks the live primary: the kernel drops it when the process dies,
// so a socket left by a crash never blocks the next start.
class SingleInstanceLinux final : public SingleInstance {
    Q_OBJECT
public:
    explicit SingleInstanceLinux(const std::string& name);
    ~SingleInstanceLinux() override;

    Role Start(const std::string& argument) override;
    bool Listen() override;
    std::string LastError() const override { return error_; }
    std::string SocketPath() const override { return socketPath_; }

    // Hand-over limits: a path, never a document.
    static constexpr std::size_t kMaxArgument = 64 * 1024;
    static constexpr int kHandOverTimeoutMs = 10000;
    static constexpr int kPeerIdleTimeoutMs = 5000;

private:
    bool PrepareFolder();
    Role HandOver(const std::string& argument);
    class Peer;
    void OnNewConnection();

    std::string name_;
    std::string folder_;
    std::string socketPath_;
    std::string error_;
    int lockFd_ = -1;
    int serverFd_ = -1;
    QSocketNotifier* server_ = nullptr;
};
