#pragma once

// A whole message as the server's WebSocket frame: one final frame, unmasked (a server
// masks nothing), no extension bits, its payload length in the shortest form. These are the
// bytes the stream writes for a message it is given, so a frame made here once can be
// written to any number of clients as it stands, without going through each one's stream.

#include <string>
#include <string_view>

namespace ostrel::detail::server {

/// The frame of a text (`text`) or binary message of `payload`.
std::string FrameMessage(std::string_view payload, bool text);

/// The payload's length in a frame FrameMessage made.
std::size_t PayloadBytesOf(std::string_view frame) noexcept;

}  // namespace ostrel::detail::server
