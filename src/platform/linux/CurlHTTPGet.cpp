#include "platform/THTTPGet.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// The worker's longest sleep in curl_multi_poll; an abort wakes it at once.
constexpr int kPollMs = 1000;

// libcurl is opened on the first fetch, not linked: most runs check no
// web-mail account, and loading it with everything it needs (a second TLS
// library, Kerberos, LDAP, SSH, RTMP) and running their start-up code cost
// about 3.5 MB of resident memory for the program's whole life; its own start
// (OpenSSL's configuration and providers) about 2 MB more.
struct CurlApi {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_perform) multi_perform = nullptr;
    decltype(&curl_multi_poll) multi_poll = nullptr;
    decltype(&curl_multi_wakeup) multi_wakeup = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;
    decltype(&curl_multi_strerror) multi_strerror = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

template <typename F>
bool Find(void* library, F& f, const char* name)
{
    f = reinterpret_cast<F>(::dlsym(library, name));
    return f != nullptr;
}

// The library, opened and started once (kept open for the program's life);
// null when it is missing or lacks a function.
const CurlApi* Curl()
{
    static const CurlApi* api = [] () -> const CurlApi* {
        void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        static CurlApi a;
        const bool all = Find(library, a.global_init, "curl_global_init") && Find(library, a.easy_init, "curl_easy_init")
                         && Find(library, a.easy_setopt, "curl_easy_setopt")
                         && Find(library, a.easy_getinfo, "curl_easy_getinfo")
                         && Find(library, a.easy_cleanup, "curl_easy_cleanup")
                         && Find(library, a.easy_strerror, "curl_easy_strerror")
                         && Find(library, a.multi_init, "curl_multi_init")
                         && Find(library, a.multi_add_handle, "curl_multi_add_handle")
                         && Find(library, a.multi_remove_handle, "curl_multi_remove_handle")
                         && Find(library, a.multi_perform, "curl_multi_perform")
                         && Find(library, a.multi_poll, "curl_multi_poll")
                         && Find(library, a.multi_wakeup, "curl_multi_wakeup")
                         && Find(library, a.multi_info_read, "curl_multi_info_read")
                         && Find(library, a.multi_strerror, "curl_multi_strerror")
                         && Find(library, a.multi_cleanup, "curl_multi_cleanup")
                         && Find(library, a.slist_append, "curl_slist_append")
                         && Find(library, a.slist_free_all, "curl_slist_free_all");
        if (!all || a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return nullptr;
        return &a;
    }();
    return api;
}

// What one fetch shares between the calling thread and the worker.
struct Job {
    std::string url, agent;
    bool useCache = true;
    long connectMs = 0, totalMs = 0;
    std::size_t maxSize = 0;
    const CurlApi* curl = nullptr;
    CURLM* multi = nullptr;  // created and freed by the calling thread

    std::atomic<bool> abort{false};
    // Written by the worker, read once it was joined.
    std::string body;
    bool tooLarge = false;
    std::string error;  // empty: the page arrived
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user)
{
    Job& job = *static_cast<Job*>(user);
    const std::size_t n = size * count;
    if (n > job.maxSize - job.body.size()) {
        job.tooLarge = true;
        return 0;  // a write error ends the transfer
    }
    job.body.append(data, n);
    return n;
}

void Setup(CURL* easy, Job& job, curl_slist* headers, char* errors)
{
    const CurlApi& curl = *job.curl;
    curl.easy_setopt(easy, CURLOPT_URL, job.url.c_str());
    curl.easy_setopt(easy, CURLOPT_USERAGENT, job.agent.c_str());
    curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, errors);
    curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easy_setopt(easy, CURLOPT_MAXREDIRS, long(THTTPGet::kMaxRedirects));
    curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, job.connectMs);
    curl.easy_setopt(easy, CURLOPT_TIMEOUT_MS, job.totalMs);
    curl.easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(job.maxSize));
    curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, Collect);
    curl.easy_setopt(easy, CURLOPT_WRITEDATA, &job);
    if (headers)
        curl.easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps to its built-in bundle unless told: the variables that
    // OpenSSL honours everywhere else choose the trust here too.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
        curl.easy_setopt(easy, CURLOPT_CAINFO, file);
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir)
        curl.easy_setopt(easy, CURLOPT_CAPATH, dir);
}

// The worker: one transfer through the multi interface, so that an abort
// (curl_multi_wakeup) ends the wait at once instead of at the next progress
// call.
void Run(Job& job)
{
    const CurlApi& curl = *job.curl;
    char errors[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    if (!job.useCache) {
        headers = curl.slist_append(headers, "Cache-Control: no-cache");
        headers = curl.slist_append(headers, "Pragma: no-cache");
    }
    CURL* easy = curl.easy_init();
    std::string error;
    if (!easy) {
        error = "the HTTP library could not start";
    } else {
        Setup(easy, job, headers, errors);
        curl.multi_add_handle(job.multi, easy);
        int running = 1;
        while (!job.abort) {
            const CURLMcode mc = curl.multi_perform(job.multi, &running);
            if (mc != CURLM_OK) {
                error = curl.multi_strerror(mc);
                break;
            }
            if (running == 0)
                break;
            curl.multi_poll(job.multi, nullptr, 0, kPollMs, nullptr);
        }
        CURLcode result = CURLE_ABORTED_BY_CALLBACK;
        int queued = 0;
        while (CURLMsg* m = curl.multi_info_read(job.multi, &queued))
            if (m->msg == CURLMSG_DONE && m->easy_handle == easy)
                result = m->data.result;
        if (job.abort) {
            error = "aborted";
        } else if (error.empty() && result != CURLE_OK) {
            if (job.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
                error = "page larger than " + std::to_string(job.maxSize) + " bytes";
            else
                error = errors[0] ? errors : curl.easy_strerror(result);
        } else if (error.empty()) {
            long status = 0;
            curl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            if (status < 200 || status > 299)
                error = "HTTP status " + std::to_string(status);
        }
        curl.multi_remove_handle(job.multi, easy);
        curl.easy_cleanup(easy);
    }
    curl.slist_free_all(headers);
    if (!error.empty())
        job.body.clear();
    job.error = error;
}

class CurlHTTPGet final : public THTTPGet {
public:
    CurlHTTPGet() = default;
    ~CurlHTTPGet() override
    {
        // The result on its way finds the component gone.
        *alive_ = false;
        Abort();
        End();
    }

    bool Busy() const override { return job_ != nullptr; }

    void Abort() override
    {
        if (!job_)
            return;
        job_->abort = true;
        job_->curl->multi_wakeup(job_->multi);
    }

    void GetString() override
    {
        if (job_) {
            if (OnError)
                OnError(*this, "a download is already running");
            return;
        }
        const CurlApi* api = Curl();
        if (!api) {
            if (OnError)
                OnError(*this, "the HTTP library could not start");
            return;
        }
        auto job = std::make_shared<Job>();
        job->curl = api;
        job->url = URL;
        job->agent = Agent;
        job->useCache = UseCache;
        job->connectMs = ConnectTimeoutMs > 0 ? ConnectTimeoutMs : 1;
        job->totalMs = TotalTimeoutMs > 0 ? TotalTimeoutMs : 1;
        job->maxSize = MaxSize;
        job->multi = api->multi_init();
        if (!job->multi) {
            if (OnError)
                OnError(*this, "the HTTP library could not start");
            return;
        }
        job_ = job;
        if (!Post) {
            worker_ = std::thread(Run, std::ref(*job));
            Finish();
            return;
        }
        worker_ = std::thread([job, post = Post, alive = std::weak_ptr<bool>(alive_), this] {
            Run(*job);
            post([alive, this] {
                if (auto a = alive.lock(); a && *a)
                    Finish();
            });
        });
    }

private:
    // Joins the worker and frees the fetch's handles.
    void End()
    {
        // A Post that runs the result where it is handed over finishes on
        // the worker itself, which has nothing left to do.
        if (worker_.joinable() && worker_.get_id() == std::this_thread::get_id())
            worker_.detach();
        if (worker_.joinable())
            worker_.join();
        if (job_)
            job_->curl->multi_cleanup(job_->multi);
    }

    // On the calling thread, once the worker is done or about to be.
    void Finish()
    {
        End();
        const std::shared_ptr<Job> job = std::move(job_);
        job_ = nullptr;
        if (job->error.empty()) {
            if (OnDoneString)
                OnDoneString(*this, job->body);
        } else if (OnError) {
            OnError(*this, job->error);
        }
    }

    std::shared_ptr<Job> job_;  // the running fetch
    std::thread worker_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

std::unique_ptr<THTTPGet> CreateHTTPGet()
{
    return std::make_unique<CurlHTTPGet>();
}
