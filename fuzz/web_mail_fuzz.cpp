// A web-mail service's page: the input is the downloaded page, read for the
// count of new messages as each service's check reads it.
#include "watcher/core/WebMail.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    WebMail::CountInPage(WebMail::Hotmail, page);
    WebMail::CountInPage(WebMail::Yahoo, page);
    return 0;
}
