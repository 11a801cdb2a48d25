#pragma once

#include <cstdint>
#include <string_view>

class FakeSocket;

// Queues `bytes` on the scripted socket as the server's side of a session,
// cut into receives of varying sizes (mostly a few bytes, now and then a
// large block), then the server's close. The cuts follow from the bytes
// themselves, so an input always replays the same way; a reply reader that
// only works when a line arrives whole shows up quickly.
void ServeInChunks(FakeSocket& socket, std::string_view bytes);

// A number derived from the input, for choices the input should steer
// without carrying an extra header the seeds would need.
std::uint64_t InputHash(std::string_view bytes);
