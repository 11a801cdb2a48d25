// Parse speed of a 20 MB message (a large base64 attachment plus text),
// against Python's email package parsing and decoding the same bytes; and
// how the decoding of encoded words grows with their number.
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

int main()
{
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
    const int words = 25000;
    const double few = HeaderWordsSeconds(words), many = HeaderWordsSeconds(8 * words);
    std::printf("DecodeHeaderWords: %d words %.1f ms, %d words %.1f ms, ratio %.1f (linear ~8, quadratic ~64)\n",
                words, few * 1000, 8 * words, many * 1000, many / few);

    char tmpl[] = "/tmp/mirla_bench_XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::printf("python comparison skipped: no private temporary folder\n");
        return 0;
    }
    std::string dir = tmpl;
    std::string path = dir + "/message.eml";
    std::ofstream(path, std::ios::binary) << msg;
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
