#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

/// Frees what xcb allocated for the caller (replies, above all), as xcb asks: with free.
struct TXcbFree {
    void operator()(void* Block) const noexcept { std::free(Block); }
};

/// A reply of xcb's, freed when it goes.
template <class T>
using TXcbReply = std::unique_ptr<T, TXcbFree>;

/// A connection of our own to an X display, beside Qt's, closed when it goes. xcb always gives
/// a connection object, one in error when the display could not be reached.
class TXcbConnection {
public:
    /// Connects to Display, or to $DISPLAY when it is null.
    explicit TXcbConnection(const char* Display = nullptr)
        : FConnection(xcb_connect(Display, nullptr))
    {
    }
    ~TXcbConnection() { xcb_disconnect(FConnection); }
    TXcbConnection(const TXcbConnection&) = delete;
    TXcbConnection& operator=(const TXcbConnection&) = delete;
    TXcbConnection(TXcbConnection&&) = delete;
    TXcbConnection& operator=(TXcbConnection&&) = delete;

    xcb_connection_t* Get() const { return FConnection; }
    /// Whether the display answered and the connection is still usable.
    bool Connected() const { return xcb_connection_has_error(FConnection) == 0; }

private:
    xcb_connection_t* FConnection;
};
