#pragma once

// A network link with a given round trip, made on this machine: a TCP proxy on 127.0.0.1 that
// forwards each connection to a server and holds every piece of data half the round trip before
// passing it on, in each direction. Bandwidth is not limited; only the wait is added, as on a
// site's LAN or a VPN to a branch office.

#include <atomic>
#include <cstdint>
#include <thread>

namespace bench {

class DelayLink
{
public:
    // Forwards to 127.0.0.1:`targetPort`, adding `roundTripMs` to every exchange. Throws
    // std::runtime_error when it cannot listen.
    DelayLink(std::uint16_t targetPort, double roundTripMs);
    ~DelayLink();
    DelayLink(const DelayLink &) = delete;
    DelayLink &operator=(const DelayLink &) = delete;

    // The port to connect to instead of the server's.
    std::uint16_t port() const { return m_port; }
    double roundTripMs() const { return m_roundTripMs; }

private:
    void run();

    std::uint16_t m_targetPort;
    double m_roundTripMs;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace bench
