// What one core can do for a keep-alive request and its answer over loopback: one thread, one epoll
// instance, and for every request head it finds (up to an empty line) one prebuilt copy of the same
// answer. No file system call and nothing to format, so bench/portal_vs_nginx reads a server's figure
// as a share of this one.
//
//   bench_ceiling_server ANSWER_FILE
// listens on 127.0.0.1 at a port of the system's choice and prints "listening on 127.0.0.1:PORT".

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

namespace {

std::string readFile(const char* path)
{
    std::string bytes;
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return bytes;
    char chunk[65536];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.append(chunk, got);
    std::fclose(file);
    return bytes;
}

struct Peer
{
    int matched = 0; // bytes of "\r\n\r\n" seen at the end of what was scanned so far
};

// Counts the complete heads in data; a head ends at CR LF CR LF.
int countHeads(Peer& peer, const char* data, ssize_t size)
{
    static const char kEnd[] = "\r\n\r\n";
    int heads = 0;
    for (ssize_t i = 0; i < size; ++i) {
        if (data[i] == kEnd[peer.matched]) {
            if (++peer.matched == 4) {
                ++heads;
                peer.matched = 0;
            }
        } else {
            peer.matched = data[i] == '\r' ? 1 : 0;
        }
    }
    return heads;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: bench_ceiling_server ANSWER_FILE\n");
        return argc == 2 ? 0 : 2;
    }
    const std::string answer = readFile(argv[1]);
    if (answer.empty()) {
        std::fprintf(stderr, "no answer in %s\n", argv[1]);
        return 1;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("listen");
        return 1;
    }
    std::printf("listening on 127.0.0.1:%d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &event);
    std::unordered_map<int, Peer> peers;
    std::string out;
    static char buffer[65536];
    epoll_event events[256];
    for (;;) {
        const int ready = ::epoll_wait(epoll, events, 256, -1);
        for (int e = 0; e < ready; ++e) {
            const int fd = events[e].data.fd;
            if (fd == listener) {
                for (int peer;
                     (peer = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
                    ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    epoll_event add{};
                    add.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
                    add.data.fd = peer;
                    ::epoll_ctl(epoll, EPOLL_CTL_ADD, peer, &add);
                    peers[peer] = Peer();
                }
                continue;
            }
            Peer& peer = peers[fd];
            bool closed = (events[e].events & (EPOLLERR | EPOLLHUP)) != 0;
            // One read when it does not fill the buffer: edge-triggered epoll reports the next bytes.
            for (;;) {
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    closed = got == 0 || (errno != EAGAIN && errno != EINTR);
                    break;
                }
                out.clear();
                for (int heads = countHeads(peer, buffer, got); heads > 0; --heads)
                    out += answer;
                if (!out.empty() && ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != ssize_t(out.size()))
                    closed = true; // the load reads every answer; a full socket is not waited for here
                if (closed || got < ssize_t(sizeof buffer))
                    break;
            }
            if (closed || (events[e].events & EPOLLRDHUP)) {
                peers.erase(fd);
                ::close(fd);
            }
        }
    }
}
