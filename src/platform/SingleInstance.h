#pragma once

#include <QObject>

#include <memory>
#include <string>

// One running Mirla per user. The first start becomes the primary instance
// and listens; a later start finds it, hands over its first argument (if
// any) and ends. Only processes of the same user can reach the primary.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,     // no other instance: this process carries on
        HandedOver,  // another instance runs; the argument (if any) reached it
        Failed       // another instance runs but did not confirm the hand-over
    };

    // The implementation of this platform. `name` tells apart programs that
    // share the mechanism (the watcher uses "mirla").
    static std::unique_ptr<SingleInstance> Create(const std::string& name);

    ~SingleInstance() override;

    // Decides this process's role; runs before the application object
    // exists. A secondary start with an empty argument only looks and leaves
    // the primary undisturbed; with an argument it waits (bounded) until the
    // primary has taken it. The primary keeps its claim from here on, so a
    // start that comes before Listen() waits for it.
    virtual Role Start(const std::string& argument) = 0;

    // Primary only, once the application object exists: accept hand-overs.
    virtual bool Listen() = 0;

    // Why Start failed or the primary could not listen; empty otherwise.
    virtual std::string LastError() const = 0;

    // The socket the primary listens on (for diagnostics and tests).
    virtual std::string SocketPath() const = 0;

signals:
    // The primary received a hand-over from a second start.
    void ArgumentReceived(const std::string& argument);

protected:
    SingleInstance() = default;
};
