#include "mail/MailIds.h"

#include "mail/MailDate.h"

#include <chrono>
#include <ctime>
#include <random>

namespace {

// One generator per thread, seeded once from the system's entropy source:
// reseeding from the clock at each call would hand out the same ids and
// boundaries to calls made within one clock tick.
std::mt19937& Random()
{
    thread_local std::mt19937 gen([] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(),
                          static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
        return std::mt19937(seq);
    }());
    return gen;
}

std::string RandomLetters(int count, char last)
{
    std::uniform_int_distribution<int> d(0, last - 'a');
    std::string s;
    for (int i = 0; i < count; ++i)
        s.push_back(static_cast<char>('a' + d(Random())));
    return s;
}

} // namespace

std::string MakeMessageId(std::string_view domain)
{
    std::tm tm = LocalTm(std::time(nullptr));
    std::string s = "<ORN." + PadNumber(tm.tm_year + 1900, 4) + "." + PadNumber(tm.tm_mon + 1, 2)
                    + "." + PadNumber(tm.tm_mday, 2) + ".";
    s += RandomLetters(16, 't');
    s += "@";
    s += domain;
    s += ">";
    return s;
}

std::string MakeBoundary()
{
    return "--_ORN_bound_" + RandomLetters(12, 'y');
}
