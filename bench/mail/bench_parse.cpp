// Parse speed of a 20 MB message (a large base64 attachment plus text):
// in process, and as whole processes, mirla-cli parse against a GMime
// program that parses the same file and decodes every part (time and peak
// memory of each); against Python's email package; how a 4 MB text whose
// lines end in CR alone parses; and how the decoding of encoded words grows
// with their number.
// Run by hand: build/bin/mirla-bench-parse

#include "mail/Base64EncodingStream.h"
#include "mail/HeaderWords.h"
#include "mail/LineSplitter.h"
#include "mail/OrnMsg.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string BuildMessage()
{
    const std::size_t attachmentBytes = 15 << 20;   // ~20 MB once base64-encoded
    std::string bytes(attachmentBytes, '\0');
    std::uint32_t x = 12345;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    std::string msg =
        "From: \"Ann Lee\" <ann@example.org>\r\n"
        "To: bob@example.org\r\n"
        "Subject: =?big5?B?pKSk5Q==?= the big file\r\n"
        "Date: Tue, 5 Mar 2002 14:03:09 +0800\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"--_ORN_bound_abcdefghijkl\"\r\n"
        "\r\n"
        "----_ORN_bound_abcdefghijkl\r\n"
        "Content-Type: text/plain; charset=ISO-8859-1\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n"
        "\r\n";
    for (int i = 0; i < 2000; ++i)
        msg += "Line " + std::to_string(i) + " of the text, caf=E9 and a soft=\r\n break.\r\n";
    msg += "----_ORN_bound_abcdefghijkl\r\n"
           "Content-Type: application/octet-stream; name=\"big.bin\"\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment; filename=\"big.bin\"\r\n"
           "\r\n";
    msg += EncodeBase64Text(bytes);
    msg += "\r\n----_ORN_bound_abcdefghijkl--\r\n";
    return msg;
}

double PythonSeconds(const std::string& path)
{
    const char* script =
        "import email,sys,time\n"
        "data=open(sys.argv[1],'rb').read()\n"
        "best=1e9\n"
        "for _ in range(3):\n"
        "    t=time.perf_counter()\n"
        "    m=email.message_from_bytes(data)\n"
        "    n=0\n"
        "    for p in m.walk():\n"
        "        b=p.get_payload(decode=True)\n"
        "        if b: n+=len(b)\n"
        "    best=min(best,time.perf_counter()-t)\n"
        "print(best)\n";
    std::string scriptPath = path + ".py";
    std::ofstream(scriptPath) << script;
    std::string cmd = "python3 '" + scriptPath + "' '" + path + "'";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    char buf[128] = {0};
    bool got = std::fgets(buf, sizeof buf, p) != nullptr;
    int rc = pclose(p);
    if (!got || rc != 0)
        return -1;
    return std::atof(buf);
}

struct ProcessRun {
    double seconds = -1;
    long peakKiB = 0;
};

// One run of `program file` with its output thrown away: wall time from
// start to exit, and the peak resident memory the kernel recorded for it.
ProcessRun RunProcess(const char* program, const std::string& file)
{
    ProcessRun r;
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0)
        return r;
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, 1);
        if (program == std::string(MIRLA_CLI))
            execl(program, program, "parse", file.c_str(), static_cast<char*>(nullptr));
        else
            execl(program, program, file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.peakKiB = usage.ru_maxrss;
    return r;
}

template <class T>
T Median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Medians of seven runs of each program, taken in turns so that both meet
// the same state of the machine. Run in a fresh process of this program: a
// child's peak memory starts from its parent's size when it was forked, so
// the programs must be started from a small process, not from the one
// holding the message.
void CompareProcesses(const std::string& path, double mb)
{
#ifdef MIRLA_GMIME_REFERENCE
    const char* programs[2] = {MIRLA_CLI, MIRLA_GMIME_REFERENCE};
    const char* names[2] = {"mirla-cli parse", "GMime reference"};
    std::vector<double> seconds[2];
    std::vector<long> peak[2];
    for (int run = 0; run < 7; ++run) {
        for (int p = 0; p < 2; ++p) {
            ProcessRun r = RunProcess(programs[p], path);
            if (r.seconds < 0) {
                std::printf("process comparison skipped: %s failed\n", names[p]);
                return;
            }
            seconds[p].push_back(r.seconds);
            peak[p].push_back(r.peakKiB);
        }
    }
    const double fileMiB = mb * 1e6 / (1 << 20);
    double t[2];
    for (int p = 0; p < 2; ++p) {
        t[p] = Median(seconds[p]);
        const double peakMiB = Median(peak[p]) / 1024.0;
        std::printf("%s (whole process): %.1f ms, peak %.1f MiB (%.2fx the message)\n", names[p], t[p] * 1000,
                    peakMiB, peakMiB / fileMiB);
    }
    std::printf("time ratio mirla-cli / GMime: %.2f (target: at most 1.0); peak memory target: at most 1.2x the "
                "message\n",
                t[0] / t[1]);
#else
    (void)path;
    (void)mb;
    std::printf("process comparison skipped: built without GMime (libgmime-3.0-dev)\n");
#endif
}

// A 4 MB message whose lines end in CR alone, split by the parser itself.
void CrOnlyText()
{
    std::string text = "Subject: cr only\rFrom: ann@example.org\r\r";
    while (text.size() < (4u << 20))
        text += "line " + std::to_string(text.size()) + " of a text without LF\r";
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        TOrnMsg m;
        m.RawMail = {text};
        auto t0 = std::chrono::steady_clock::now();
        m.ParseRawMail();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::printf("CR-only text, 4 MB: %.1f ms\n", best * 1000);
}

// Best of three decodes of `count` encoded words in one header value.
double HeaderWordsSeconds(int count)
{
    std::string in;
    for (int i = 0; i < count; ++i)
        in += "=?x?Q?a?=";
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        auto t0 = std::chrono::steady_clock::now();
        std::string out = DecodeHeaderWords(in);
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
        if (out != std::string(static_cast<std::size_t>(count), 'a'))
            std::printf("DecodeHeaderWords: wrong result for %d words\n", count);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--compare") {
        CompareProcesses(argv[2], std::atof(argv[3]));
        return 0;
    }

    const std::string msg = BuildMessage();
    const double mb = msg.size() / 1e6;
    const std::vector<std::string> lines = SplitLines(msg);

    double best = 1e9;
    std::size_t attachment = 0, textLines = 0;
    for (int run = 0; run < 5; ++run) {
        TOrnMsg m;
        m.RawMail = lines;
        auto t0 = std::chrono::steady_clock::now();
        m.ParseRawMail();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
        attachment = m.AttachedFiles.Count() ? m.AttachedFiles[0].Body.size() : 0;
        textLines = m.Text.size();
    }
    std::printf("message: %.1f MB, %zu lines; parsed: %zu text lines, attachment %zu bytes\n", mb, lines.size(),
                textLines, attachment);
    std::printf("ParseRawMail: %.1f ms, %.0f MB/s\n", best * 1000, mb / best);

    // Each decoded word is pushed back in front of the unread text; done by
    // rebuilding the text, the time would grow with the square of the count.
    CrOnlyText();

    const int words = 25000;
    const double few = HeaderWordsSeconds(words), many = HeaderWordsSeconds(8 * words);
    std::printf("DecodeHeaderWords: %d words %.1f ms, %d words %.1f ms, ratio %.1f (linear ~8, quadratic ~64)\n",
                words, few * 1000, 8 * words, many * 1000, many / few);

    char tmpl[] = "/tmp/mirla_bench_XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::printf("process and python comparisons skipped: no private temporary folder\n");
        return 0;
    }
    std::string dir = tmpl;
    std::string path = dir + "/message.eml";
    std::ofstream(path, std::ios::binary) << msg;
    const std::string compare =
        "/proc/" + std::to_string(getpid()) + "/exe --compare '" + path + "' " + std::to_string(mb);
    std::fflush(stdout);
    if (std::system(compare.c_str()) != 0)
        std::printf("process comparison failed\n");
    double py = PythonSeconds(path);
    std::filesystem::remove_all(dir);
    if (py <= 0) {
        std::printf("python comparison skipped: python3 did not run\n");
        return 0;
    }
    std::printf("Python email (parse + decode every part): %.1f ms, %.0f MB/s\n", py * 1000, mb / py);
    std::printf("ratio: %.1fx faster than Python (target: at least 3x)\n", py / best);
    return 0;
}
