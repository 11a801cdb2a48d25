/*
 * Cuts a fuzzer input into a replayable server script: InputHash seeds a generator from the bytes,
 * so each input always yields the same cuts.
 */
#include "FuzzChunks.h"

#include "FakeSocket.h"

#include <algorithm>
#include <random>
#include <string>

std::uint64_t InputHash(std::string_view bytes)
{
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

void ServeInChunks(FakeSocket& socket, std::string_view bytes)
{
    std::mt19937_64 random(InputHash(bytes));
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::uint64_t pick = random();
        std::size_t size;
        // One pick in eight gives 1 to 4096 bytes, the others 1 to 16; the size uses the bits
        // above the low byte.
        if (pick % 8 == 0)
            size = 1 + (pick >> 8) % 4096;
        else
            size = 1 + (pick >> 8) % 16;
        size = std::min(size, bytes.size() - at);
        socket.Serve(std::string(bytes.substr(at, size)));
        at += size;
    }
    socket.ServeClose();
}
