/*
 * Cancel sets the flag once. Only the first call adds one to the eventfd counter, which leaves it
 * readable for every poll that watches it.
 */
#include "mail/CancelToken.h"

#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

CancelToken::CancelToken() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CancelToken::~CancelToken()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void CancelToken::Cancel()
{
    if (canceled_.exchange(true, std::memory_order_acq_rel))
        return;
    if (fd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
    }
}
