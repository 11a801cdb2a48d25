#include "platform/KeyringStore.h"
#include "platform/linux/SessionBusKnown.h"

#include <libsecret/secret.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const SecretSchema* Schema()
{
    static const SecretSchema schema = {
        "org.mirla.Password",
        SECRET_SCHEMA_NONE,
        {
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"protocol", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"port", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

GHashTable* Attributes()
{
    return g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
}

void Put(GHashTable* attributes, const char* name, const std::string& value)
{
    g_hash_table_insert(attributes, const_cast<char*>(name), g_strdup(value.c_str()));
}

// One keyring call, run on a main context of its own and given up after
// its time: the async calls are used so the wait is ours to bound (a locked
// keyring's unlock prompt would otherwise hold the caller as long as it
// stays open). The call's state outlives a given-up wait: the callback
// that follows the cancellation frees it.
struct Call {
    GMainContext* context = g_main_context_new();
    GCancellable* cancellable = g_cancellable_new();
    bool finished = false;
    GError* error = nullptr;
    gchar* secret = nullptr;  // a lookup's answer
    gboolean ok = FALSE;      // a store's or a remove's answer
    int kind = 0;

    ~Call()
    {
        g_clear_error(&error);
        if (secret)
            secret_password_free(secret);
        g_object_unref(cancellable);
        g_main_context_unref(context);
    }

    static Call* From(gpointer data) { return static_cast<Call*>(data); }
};

enum Kind { LookupCall, StoreCall, RemoveCall };

void Finished(GObject*, GAsyncResult* result, gpointer data)
{
    Call* call = Call::From(data);
    switch (call->kind) {
    case LookupCall:
        call->secret = secret_password_lookup_finish(result, &call->error);
        break;
    case StoreCall:
        call->ok = secret_password_store_finish(result, &call->error);
        break;
    default:
        call->ok = secret_password_clear_finish(result, &call->error);
        break;
    }
    call->finished = true;
}

// Runs the call's context until it finished or `wait` passed; then cancels
// and winds it up.
bool Wait(Call* call, std::chrono::milliseconds wait)
{
    const gint64 deadline = g_get_monotonic_time() + gint64(wait.count()) * 1000;
    while (!call->finished) {
        const gint64 left = deadline - g_get_monotonic_time();
        if (left <= 0)
            break;
        // A timer on the same context wakes the iteration at the deadline.
        GSource* timer = g_timeout_source_new(guint(left / 1000 + 1));
        g_source_set_callback(timer, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(timer, call->context);
        g_main_context_iteration(call->context, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
    }
    if (call->finished)
        return true;
    g_cancellable_cancel(call->cancellable);
    // Cancelled calls finish at once; a moment is allowed for that.
    const gint64 windUp = g_get_monotonic_time() + 200 * 1000;
    while (!call->finished && g_get_monotonic_time() < windUp)
        g_main_context_iteration(call->context, FALSE);
    return false;
}

class SecretServiceStore : public PasswordStore {
public:
    Result Store(const Key& key, const std::string& password, std::chrono::milliseconds wait) override
    {
        // Items of the account filed under another user or server would be
        // found first by a lookup: the store replaces them.
        const auto start = std::chrono::steady_clock::now();
        if (Result r = Remove(key.account, key.protocol, wait); r == Result::Unavailable)
            return r;
        wait -= std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (wait.count() <= 0)
            return Result::Unavailable;
        GHashTable* attributes = Attributes();
        Put(attributes, "account", key.account);
        Put(attributes, "protocol", key.protocol);
        Put(attributes, "user", key.user);
        Put(attributes, "server", key.server);
        Put(attributes, "port", std::to_string(key.port));
        const std::string label = "Mirla: " + key.account + " (" + key.user + "@" + key.server + ")";
        return Run(StoreCall, attributes, wait, [&](Call* call) {
            secret_password_storev(Schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(),
                                   call->cancellable, Finished, call);
        });
    }

    Result Lookup(const std::string& account, const std::string& protocol, std::string& password,
                  std::chrono::milliseconds wait) override
    {
        GHashTable* attributes = Attributes();
        Put(attributes, "account", account);
        Put(attributes, "protocol", protocol);
        return Run(LookupCall, attributes, wait,
                   [&](Call* call) {
                       secret_password_lookupv(Schema(), attributes, call->cancellable, Finished, call);
                   },
                   &password);
    }

    Result Remove(const std::string& account, const std::string& protocol, std::chrono::milliseconds wait) override
    {
        GHashTable* attributes = Attributes();
        Put(attributes, "account", account);
        Put(attributes, "protocol", protocol);
        return Run(RemoveCall, attributes, wait, [&](Call* call) {
            secret_password_clearv(Schema(), attributes, call->cancellable, Finished, call);
        });
    }

private:
    template <class Start>
    Result Run(int kind, GHashTable* attributes, std::chrono::milliseconds wait, Start start,
               std::string* secret = nullptr)
    {
        // The environment may have lost its bus since the start.
        if (!SessionBusKnown()) {
            g_hash_table_unref(attributes);
            return Result::Unavailable;
        }
        auto* call = new Call;
        call->kind = kind;
        g_main_context_push_thread_default(call->context);
        start(call);
        const bool answered = Wait(call, wait);
        g_main_context_pop_thread_default(call->context);
        g_hash_table_unref(attributes);
        if (!call->finished) {
            // The callback may still come on this context: the call's state
            // stays allocated (a few bytes, and only if even the cancellation
            // found no answer).
            return Result::Unavailable;
        }
        if (!answered) {
            delete call;
            return Result::Unavailable;
        }
        Result result;
        if (call->error)
            result = Result::Unavailable;
        else if (kind == LookupCall)
            result = call->secret ? Result::Done : Result::NotFound;
        else
            result = call->ok || kind == RemoveCall ? Result::Done : Result::Unavailable;
        if (secret && call->secret)
            secret->assign(call->secret);
        delete call;
        return result;
    }
};

}  // namespace

std::unique_ptr<PasswordStore> CreateKeyringStore()
{
    if (!SessionBusKnown())
        return nullptr;
    return std::make_unique<SecretServiceStore>();
}
