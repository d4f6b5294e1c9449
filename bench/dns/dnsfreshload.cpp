// Asks a DNS server for q<N>.bench.test A, each query from a socket of its own opened for it, with a fixed number of
// queries outstanding: what a stub resolver that takes a new source port for every query asks of a server.
//   dnsfreshload ADDRESS PORT SECONDS OUTSTANDING
// Prints "answered N lost N qps Q p50 MICROSECONDS"; a query unanswered within a second is lost and asked anew.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

// A slot whose query has waited this long is counted lost by the sweep below, its socket closed
// and a fresh query launched in its place.
const double LostAfterSeconds = 1.0;

// Monotonic seconds, so send times and latencies do not jump when the wall clock is set.
double monotonicSeconds()
{
    timespec time;
    clock_gettime(CLOCK_MONOTONIC, &time);
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

// A recursive query of one A question, as dnsperf sends it.
size_t makeQuery(unsigned id, unsigned number, unsigned char *out)
{
    // The id goes first, high byte first; 0x01 in the third byte sets recursion desired, and bytes
    // four and five announce one question while the other counts stay zero.
    const unsigned char header[12]
        = { (unsigned char)(id >> 8), (unsigned char)id, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0 };
    std::memcpy(out, header, sizeof header);
    size_t size = sizeof header;
    // The caller passes numbers under 1000, so the label is at most "q999" and the whole query at
    // most 33 bytes, well inside the 64-byte buffer launch gives.
    char label[16];
    const int length = std::snprintf(label, sizeof label, "q%u", number);
    out[size++] = (unsigned char)length;
    std::memcpy(out + size, label, size_t(length));
    size += size_t(length);
    for (const char *part : { "bench", "test" }) {
        out[size++] = (unsigned char)std::strlen(part);
        std::memcpy(out + size, part, std::strlen(part));
        size += std::strlen(part);
    }
    // The root label that ends the name, then type 1 and class 1, each as two bytes, high byte
    // first.
    const unsigned char tail[5] = { 0, 0, 1, 0, 1 };
    std::memcpy(out + size, tail, sizeof tail);
    return size + sizeof tail;
}

// One outstanding query: the socket opened for it alone, the id it was sent with and its send
// time.
struct Slot
{
    int fd = -1;
    unsigned id = 0;
    double sentAt = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: dnsfreshload ADDRESS PORT SECONDS OUTSTANDING\n");
        return 2;
    }
    sockaddr_in server = {};
    server.sin_family = AF_INET;
    server.sin_port = htons(uint16_t(std::atoi(argv[2])));
    if (inet_pton(AF_INET, argv[1], &server.sin_addr) != 1) {
        std::fprintf(stderr, "dnsfreshload: not an IPv4 address: %s\n", argv[1]);
        return 2;
    }
    const double seconds = std::atof(argv[3]);
    const int outstanding = std::max(1, std::atoi(argv[4]));

    const int poller = epoll_create1(EPOLL_CLOEXEC);
    std::vector<Slot> slots(static_cast<size_t>(outstanding));
    std::vector<double> latencies;
    latencies.reserve(1 << 20);
    unsigned next = 0;
    long answered = 0;
    long lost = 0;

    // A new socket per query gives each query a new source port. The id is the running count cut
    // to 16 bits and the name repeats every 1000: at next 70000 the id is 4464 and the name q0.
    const auto launch = [&](size_t index) {
        Slot &slot = slots[index];
        slot.fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (slot.fd < 0) {
            std::perror("socket");
            std::exit(1);
        }
        unsigned char query[64];
        slot.id = next & 0xffff;
        const size_t size = makeQuery(slot.id, next % 1000, query);
        ++next;
        epoll_event event = {};
        event.events = EPOLLIN;
        event.data.u64 = index;
        epoll_ctl(poller, EPOLL_CTL_ADD, slot.fd, &event);
        slot.sentAt = monotonicSeconds();
        sendto(slot.fd, query, size, 0, reinterpret_cast<const sockaddr *>(&server), sizeof server);
    };

    const double start = monotonicSeconds();
    // Every slot is filled at once, so OUTSTANDING queries are in flight from the start.
    for (size_t i = 0; i < slots.size(); ++i)
        launch(i);
    epoll_event events[256];
    double lastSweep = start;
    double now = start;
    while (now - start < seconds) {
        // The 100 ms timeout lets the loop check the deadline and the sweep when no answer
        // arrives.
        const int count = epoll_wait(poller, events, 256, 100);
        now = monotonicSeconds();
        for (int i = 0; i < count; ++i) {
            const size_t index = size_t(events[i].data.u64);
            Slot &slot = slots[index];
            unsigned char answer[4096];
            const ssize_t size = recv(slot.fd, answer, sizeof answer, 0);
            // A short read, a failed one or a stale id leaves the slot waiting; only the sweep
            // will replace it.
            if (size < 12 || (unsigned(answer[0]) << 8 | answer[1]) != slot.id)
                continue;
            ++answered;
            // Latency runs from the send to the wake-up time taken once for the whole batch of
            // events.
            latencies.push_back(now - slot.sentAt);
            close(slot.fd);
            launch(index);
        }
        if (now - lastSweep >= 0.1) {
            lastSweep = now;
            for (size_t index = 0; index < slots.size(); ++index) {
                // Slots answered or relaunched since have a recent send time and are skipped.
                if (now - slots[index].sentAt < LostAfterSeconds)
                    continue;
                ++lost;
                close(slots[index].fd);
                launch(index);
            }
        }
    }
    const double elapsed = monotonicSeconds() - start;
    double p50 = 0;
    if (!latencies.empty()) {
        // For an even count this takes the upper middle value: with 4 latencies, index 2, the
        // third smallest.
        std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2, latencies.end());
        p50 = latencies[latencies.size() / 2];
    }
    std::printf("answered %ld lost %ld qps %.0f p50 %.1f\n", answered, lost, double(answered) / elapsed, p50 * 1e6);
    return 0;
}
