/*
 * Builds a private D-Bus session bus for keyring tests and, if asked, a Secret Service on it. The
 * constructor writes a bus config into a temporary folder, starts dbus-daemon and waits for its
 * socket. It then points this process's bus address, HOME and XDG variables into that folder
 * through SetEnv, which records each old value. Only after that is the service started, so it
 * inherits the private environment. The destructor drops the keyring library's and GIO's cached
 * connections, stops service and bus, and restores the variables, while Search and StoreWithTool
 * run secret-tool against the same bus.
 */
#include "TestKeyring.h"
#include "TestServers.h"
#include "WaitUntil.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace mirla::test {

namespace {

// Written to gnome-keyring-daemon's standard input by the constructor; with --unlock the daemon
// reads it as the password that unlocks the login keyring.
constexpr const char* kUnlockPassword = "mirla-test-login";

// Swallows every call made to the Secret Service's name.
constexpr const char* kSilentService = R"(
import dbus, dbus.lowlevel, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
def swallow(connection, message):
    if message.get_type() == dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL:
        return dbus.lowlevel.HANDLER_RESULT_HANDLED
    return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
bus.add_message_filter(swallow)
bus.request_name("org.freedesktop.secrets")
print("ready", flush=True)
GLib.MainLoop().run()
)";

// True when the shell finds `program`: command -v exits 0 only then, and because no out string is
// passed, RunProgram sends the printed path to /dev/null.
bool Installed(const char* program)
{
    return RunProgram({"sh", "-c", std::string("command -v ") + program}) == 0;
}

// A child that ends with this process, `input` on its standard input,
// output into `log`.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& input, const std::string& log)
{
    // The pipe carries `input` to the child's standard input; the parent writes it and closes its
    // end, so the child then sees end of file.
    int in[2];
    if (::pipe(in) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    // In the child: PR_SET_PDEATHSIG delivers SIGTERM when this process dies, so a crashed test
    // leaves no daemon behind; after dup2 both pipe ends are closed and only descriptor 0 keeps
    // the read end.
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(in[0], 0);
        ::close(in[0]);
        ::close(in[1]);
        // Opened for appending, so the bus and the service share one log that Await quotes when
        // either fails to start.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // execvp searches PATH for args[0] and needs a null-terminated array; exit code 127
        // reports a failed exec.
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) {
    }
    ::close(in[1]);
    return pid;
}

// Asks the bus daemon whether any connection owns `name`; dbus-send prints "boolean true" only
// then, and a failed call leaves `out` empty, which reads as false.
bool NameOwned(const std::string& name)
{
    std::string out;
    RunProgram({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus.NameHasOwner", "string:" + name},
               &out);
    return out.find("boolean true") != std::string::npos;
}

// Polls `ready` every 20 ms for up to 15 s; on time-out the exception carries the shared log, so
// the failure shows what the daemon printed.
void Await(const std::function<bool()>& ready, const std::string& what, const std::string& log)
{
    if (!WaitUntil(ready, 15000, 20))
        throw std::runtime_error(what + " did not start: " + ReadFile(log));
}

}  // namespace

// Checks the programs in order and names the first missing one; an empty string means all four
// were found.
std::string KeyringSession::Unavailable()
{
    for (const char* program : {"dbus-daemon", "dbus-send", "gnome-keyring-daemon", "secret-tool"}) {
        if (!Installed(program))
            return std::string(program) + " is not installed";
    }
    return {};
}

KeyringSession::KeyringSession(Service service) : dir_("mirla-keyring")
{
    const std::string root = dir_.Path();
    // run gets mode 0700 because it becomes XDG_RUNTIME_DIR, which is expected to be private to
    // its user.
    for (const char* sub : {"home", "home/data", "home/config", "run"})
        fs::create_directories(root + "/" + sub);
    ::chmod((root + "/run").c_str(), 0700);

    // Only what a private bus needs: no service is started on demand, so
    // the Secret Service is exactly the one started here.
    const std::string socket = root + "/bus";
    WriteFile(root + "/bus.conf",
              "<busconfig><type>session</type><listen>unix:path=" + socket +
                  "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                  "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                  "<allow own=\"*\"/></policy></busconfig>\n");
    const std::string log = root + "/log";
    bus_ = Spawn({"dbus-daemon", "--nofork", "--config-file=" + root + "/bus.conf"}, "", log);
    // The socket file appears only once dbus-daemon listens, so its existence serves as the
    // readiness test.
    Await([&] { return fs::exists(socket); }, "dbus-daemon", log);
    address_ = "unix:path=" + socket;

    // Set after the bus is up and before any service starts: Spawn's children inherit these, so
    // the service registers on this bus and keeps its files under the private home.
    SetEnv("DBUS_SESSION_BUS_ADDRESS", address_);
    SetEnv("HOME", root + "/home");
    SetEnv("XDG_DATA_HOME", root + "/home/data");
    SetEnv("XDG_CONFIG_HOME", root + "/home/config");
    SetEnv("XDG_RUNTIME_DIR", root + "/run");

    switch (service) {
    case Service::Keyring:
        // Only the secrets component runs; kUnlockPassword goes to its standard input for
        // --unlock.
        service_ = Spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                         kUnlockPassword, log);
        Await([] { return NameOwned("org.freedesktop.secrets"); }, "gnome-keyring-daemon", log);
        break;
    case Service::Silent:
        // The script is written into the private folder and run with the system interpreter; like
        // the real daemon, it counts as ready once it owns the Secret Service name.
        WriteFile(root + "/silent.py", kSilentService);
        service_ = Spawn({"/usr/bin/python3", root + "/silent.py"}, "", log);
        Await([] { return NameOwned("org.freedesktop.secrets"); }, "the silent service", log);
        break;
    // No service: clients find the bus but no owner of org.freedesktop.secrets.
    case Service::None:
        break;
    }
    // This process's own connection to the bus must outlive the bus
    // quietly: by default the bus library ends the process when it closes.
    if (GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(c, FALSE);
        g_object_unref(c);
    }
}

KeyringSession::~KeyringSession()
{
    // The keyring library keeps its connection to the service for the next
    // call; the next session's calls must make a new one.
    secret_service_disconnect();
    // Closing the shared GIO connection makes the next g_bus_get_sync open a fresh one to the bus
    // the environment then names; exit-on-close was switched off in the constructor, so closing
    // does not end the process.
    if (GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_close_sync(c, nullptr, nullptr);
        g_object_unref(c);
    }
    // Stops the service first, then the bus it is connected to.
    StopServer(service_);
    StopServer(bus_);
    // Restored newest first: if one name was set twice, the value saved first, from before the
    // session, is the last one applied.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second.first)
            ::setenv(it->first.c_str(), it->second.second.c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

// Records whether the variable existed and what it held, then overwrites it; the destructor
// replays these records.
void KeyringSession::SetEnv(const char* name, const std::string& value)
{
    const char* old = std::getenv(name);
    saved_.push_back({name, {old != nullptr, old ? old : ""}});
    ::setenv(name, value.c_str(), 1);
}

// Standard output and error are joined, so errors from a locked or missing service show up in the
// returned text as well.
std::string KeyringSession::Search() const
{
    std::string out, err;
    RunProgram({"secret-tool", "search", "--all", "--unlock", "xdg:schema", "org.mirla.Password"}, &out, &err);
    return out + err;
}

// The secret reaches secret-tool on standard input through printf; each attribute is appended as a
// single-quoted name and value after the schema attribute.
void KeyringSession::StoreWithTool(const std::vector<std::pair<std::string, std::string>>& attributes,
                                   const std::string& secret) const
{
    std::string line = "printf %s '" + secret + "' | secret-tool store --label=test xdg:schema org.mirla.Password";
    for (const auto& [name, value] : attributes)
        line += " " + name + " '" + value + "'";
    if (RunProgram({"sh", "-c", line}) != 0)
        throw std::runtime_error("secret-tool store failed");
}

}  // namespace mirla::test
