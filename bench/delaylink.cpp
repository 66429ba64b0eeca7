// The delay proxy: one thread polls every connection and passes each piece of data on once half
// the round trip has passed since it came, in both directions.
#include "delaylink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

namespace {
using Clock = std::chrono::steady_clock;

// Bytes that came in at one end, due at the other end at `due`.
struct Piece
{
    // Fixed on arrival and the same distance ahead for each piece, so a queue is in order of `due`
    // as well as in order of arrival.
    Clock::time_point due;
    std::vector<char> bytes;
    // How much of `bytes` the socket has taken so far. The piece stays at the front of its queue
    // until this reaches the full size.
    std::size_t written = 0;
};

// One proxied connection: the client's socket and the server's, and what is on its way to each.
struct Connection
{
    int fd[2] = {-1, -1};             // 0 the client, 1 the server
    std::deque<Piece> toward[2];      // to be written to fd[i]
    bool ended[2] = {false, false};   // fd[i] sent its end of stream
    // Set when a send or receive fails. The connection is then dropped in the next round, along
    // with whatever is still queued for either end.
    bool closed = false;

    // Descriptors start at -1, so a connection whose server side could not be opened closes only
    // what it has.
    ~Connection()
    {
        for (int f : fd)
            if (f >= 0)
                ::close(f);
    }
};

// Without TCP_NODELAY the kernel could hold small pieces back and add a wait of its own to the one
// being simulated. Non-blocking mode keeps one full socket from stalling the single thread that
// serves all connections.
void noDelay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}
} // namespace

DelayLink::DelayLink(std::uint16_t targetPort, double roundTripMs)
    : m_targetPort(targetPort)
    , m_roundTripMs(roundTripMs)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose a free port; getsockname() below then writes the chosen one
    // back into `any`.
    sockaddr_in any = loopback(0);
    socklen_t size = sizeof any;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0
        || ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&any), &size) != 0
        || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Taken before close(), which may change errno.
        const std::string why = std::to_string(errno);
        if (m_listen >= 0)
            ::close(m_listen);
        throw std::runtime_error("the delay link cannot listen (errno " + why + ")");
    }
    m_port = ntohs(any.sin_port);
    // Started last, since run() uses the listening socket and the wake pipe at once.
    m_thread = std::thread([this] { run(); });
}

DelayLink::~DelayLink()
{
    // The flag is set before the byte is written, so that the thread, woken from its wait, sees it
    // at the loop's test.
    m_stop = true;
    const char wake = 1;
    (void)!::write(m_wake[1], &wake, 1);
    // The descriptors may be closed only after the thread has ended, because it polls them. The
    // proxied connections are closed by run() itself as its list goes away.
    m_thread.join();
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void DelayLink::run()
{
    // Going through a double of milliseconds keeps fractions: a round trip of 0.5 ms gives 250
    // microseconds each way.
    const auto oneWay = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(m_roundTripMs / 2));
    // Held by pointer because Connection closes its sockets when destroyed; moving entries within
    // the vector must not do that.
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<pollfd> polled;
    std::vector<char> buffer(256 * 1024);
    while (!m_stop) {
        // Whatever is due goes out now; the wait lasts until the next piece is due.
        const Clock::time_point now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        for (auto &c : connections)
            for (int side = 0; side < 2; ++side) {
                auto &queue = c->toward[side];
                while (!queue.empty() && queue.front().due <= now) {
                    Piece &p = queue.front();
                    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise
                    // SIGPIPE would by default end the whole benchmark.
                    const ssize_t n = ::send(c->fd[side], p.bytes.data() + p.written, p.bytes.size() - p.written, MSG_NOSIGNAL);
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                        break; // the socket is full; poll says when it is not
                    if (n < 0) {
                        c->closed = true;
                        break;
                    }
                    p.written += std::size_t(n);
                    if (p.written < p.bytes.size())
                        break;
                    queue.pop_front();
                }
                if (queue.empty() && c->ended[1 - side] && !c->closed)
                    ::shutdown(c->fd[side], SHUT_WR); // the other end's end of stream, delayed as its data
                if (!queue.empty())
                    next = std::min(next, queue.front().due);
            }
        // Done before the poll list is built, so that the list and `connections` match entry by
        // entry. A connection that ended normally stays until both queues are empty, so the last
        // data still arrives.
        std::erase_if(connections, [](const auto &c) {
            return c->closed || (c->ended[0] && c->ended[1] && c->toward[0].empty() && c->toward[1].empty());
        });

        // Slot 0 is the listener and slot 1 the wake pipe; connection k has its client at 2 + 2k
        // and its server at 3 + 2k.
        polled.assign({{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}});
        for (auto &c : connections)
            for (int side = 0; side < 2; ++side) {
                // A stream that has ended would count as readable forever, so reading is no longer
                // asked for.
                short events = c->ended[side] ? 0 : POLLIN;
                const auto &queue = c->toward[side];
                if (!queue.empty() && queue.front().due <= now)
                    events |= POLLOUT;
                polled.push_back({c->fd[side], events, 0});
            }
        timespec wait{};
        // With nothing queued the timeout stays null, and the wait lasts until a socket or the
        // wake pipe stirs.
        timespec *timeout = nullptr;
        if (next != Clock::time_point::max()) {
            // A piece that came due since `now` was taken would give a negative wait, which
            // ppoll() rejects. As an example of the split below, 1.5 s becomes 1 second and
            // 500000000 nanoseconds.
            const auto left = std::max(Clock::duration::zero(), next - Clock::now());
            wait.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(left).count();
            wait.tv_nsec = long(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() % 1000000000);
            timeout = &wait;
        }
        if (::ppoll(polled.data(), polled.size(), timeout, nullptr) < 0 && errno != EINTR)
            return;

        if (polled[0].revents & POLLIN) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                auto c = std::make_unique<Connection>();
                c->fd[0] = client;
                c->fd[1] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_in server = loopback(m_targetPort);
                // Both sockets still block here, so a return of 0 means the server connection is
                // up. On failure `c` goes out of scope and closes the client too.
                if (c->fd[1] >= 0 && ::connect(c->fd[1], reinterpret_cast<const sockaddr *>(&server), sizeof server) == 0) {
                    noDelay(c->fd[0]);
                    noDelay(c->fd[1]);
                    connections.push_back(std::move(c));
                }
            }
        }
        const Clock::time_point arrived = Clock::now();
        // Walks the slots in the order in which they were filled above, two for each connection.
        std::size_t at = 2;
        for (auto &c : connections) {
            if (at + 2 > polled.size())
                break; // accepted in this round: polled next round
            for (int side = 0; side < 2; ++side, ++at) {
                if (!(polled[at].revents & (POLLIN | POLLHUP | POLLERR)) || c->ended[side])
                    continue;
                const ssize_t n = ::recv(c->fd[side], buffer.data(), buffer.size(), 0);
                if (n > 0) {
                    // What one end sent is queued for the other. The delay counts from the moment
                    // the poll returned, so time spent on other connections in this round does not
                    // add to it.
                    c->toward[1 - side].push_back({arrived + oneWay, std::vector<char>(buffer.data(), buffer.data() + n)});
                } else if (n == 0) {
                    c->ended[side] = true;
                } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    c->closed = true;
                }
            }
        }
        char drained[64];
        // The pipe does not block, so the loop stops once it is empty.
        while (::read(m_wake[0], drained, sizeof drained) > 0) {
        }
    }
}

} // namespace bench
