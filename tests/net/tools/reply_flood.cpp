// A storm of forged echo replies on loopback, for the net tests: it watches the echo requests on
// loopback and sends, as fast as it can, echo replies with the identifier of the last request
// seen (so they reach an ICMP datagram socket as well as a raw one) but sequence numbers and data
// of its own, to the request's source. None of them answers a request; each takes room in the
// prober's receive queue. Only inside the test's network namespace, only to 127.0.0.0/8.
//
//   reply-flood MILLISECONDS [THREADS]
//
// The storm lasts MILLISECONDS from the first request seen, or until SIGTERM; then it prints the
// number of replies sent.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<int> identifier{-1}; // of the last request seen; -1: none yet
std::atomic<unsigned> source{0}; // its source address, network order
std::atomic<bool> stop{false};
std::atomic<unsigned long long> sent{0};

unsigned short checksum(const unsigned char* data, size_t length) {
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += unsigned(data[i]) << 8 | data[i + 1];
    if (length % 2)
        sum += unsigned(data[length - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<unsigned short>(~sum);
}

void watch(int fd) {
    unsigned char packet[70000];
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = recvfrom(fd, packet, sizeof packet, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 28)
            continue;
        const size_t header = size_t(packet[0] & 0x0f) * 4;
        if (size_t(n) < header + 8 || packet[header] != ICMP_ECHO)
            continue;
        unsigned src = 0;
        std::memcpy(&src, packet + 12, 4);
        if ((ntohl(src) >> 24) != 127)
            continue;
        source = src;
        identifier = packet[header + 4] << 8 | packet[header + 5];
    }
}

void flood(int fd, unsigned seed) {
    unsigned char reply[8 + 1024];
    unsigned long long count = 0;
    while (!stop) {
        const int id = identifier;
        if (id < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        seed = seed * 1103515245u + 12345u;
        std::memset(reply, 0, sizeof reply);
        reply[0] = ICMP_ECHOREPLY;
        reply[4] = static_cast<unsigned char>(id >> 8);
        reply[5] = static_cast<unsigned char>(id);
        reply[6] = static_cast<unsigned char>(seed >> 24);
        reply[7] = static_cast<unsigned char>(seed >> 16);
        std::memcpy(reply + 8, &seed, sizeof seed);
        const unsigned short sum = checksum(reply, sizeof reply);
        reply[2] = static_cast<unsigned char>(sum >> 8);
        reply[3] = static_cast<unsigned char>(sum);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = source;
        if (sendto(fd, reply, sizeof reply, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) >
            0)
            ++count;
    }
    sent += count;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: reply-flood MILLISECONDS [THREADS]\n");
        return 2;
    }
    const int ms = std::atoi(argv[1]);
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    const int watcher = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (watcher < 0) {
        std::perror("reply-flood: raw socket");
        return 1;
    }
    // The requests alone: the storm itself would crowd them out.
    icmp_filter requests{~(1u << ICMP_ECHO)};
    setsockopt(watcher, SOL_RAW, ICMP_FILTER, &requests, sizeof requests);
    std::vector<std::thread> workers;
    workers.emplace_back(watch, watcher);
    for (int i = 0; i < threads; ++i) {
        const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd < 0) {
            std::perror("reply-flood: raw socket");
            return 1;
        }
        workers.emplace_back(flood, fd, 2654435761u * unsigned(i + 1));
    }
    std::signal(SIGTERM, [](int) { stop = true; });
    // The storm lasts MILLISECONDS from the first request seen.
    while (identifier < 0 && !stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int waited = 0; waited < ms && !stop; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    for (std::thread& t : workers)
        t.join();
    std::printf("%llu\n", sent.load());
    std::fflush(stdout);
    return 0;
}
