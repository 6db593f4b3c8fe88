/*
 * Compares the median time of a one-row query through ODBC with the median of a bare loopback
 * exchange of equally many bytes, so that the gap shows what the driver and the server add. The
 * byte counts come first, from a query sent through a counting relay, because the bare exchange
 * needs them to size its buffers.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/tds/loopback.h"
#include "bench/tds/modes.h"
#include "bench/tds/odbc_client.h"

namespace vesk::bench {

namespace {

using Clock = std::chrono::steady_clock;

const char* const kQuery = "SELECT id, name FROM one WHERE id = 1";
constexpr int kWarmUp = 200;

// Takes its own copy because it sorts. With an even count it returns the upper of the two middle
// values: 1, 2, 3, 4 gives 3. At least one sample is needed.
double MedianMicros(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

template <typename F>
double Median(long count, F&& round_trip) {
  // These round trips are not timed, which keeps first-use costs out of the samples.
  for (int i = 0; i < kWarmUp; ++i) round_trip();
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(count));
  for (long i = 0; i < count; ++i) {
    const auto start = Clock::now();
    round_trip();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return MedianMicros(std::move(samples));
}

// The bytes one query sends and receives, counted through a relay.
std::pair<std::size_t, std::size_t> QuerySizes(int port, const std::string& database) {
  CountingRelay relay(port);
  std::size_t request = 0, reply = 0;
  {
    OdbcClient client(ConnectionString(relay.port(), database));
    // The first run takes the login and first-use traffic; the counters are read after it, so the
    // differences cover the second query alone.
    client.Run(kQuery);
    const std::size_t sent = relay.to_server(), received = relay.to_client();
    client.Run(kQuery);
    request = relay.to_server() - sent;
    reply = relay.to_client() - received;
  }
  return {request, reply};
}

}  // namespace

void Latency(int port, const std::string& database, long round_trips) {
  {
    OdbcClient setup(ConnectionString(port, database));
    setup.Run("CREATE TABLE one (id int PRIMARY KEY, name nvarchar(20))");
    setup.Run("INSERT INTO one VALUES (1, N'the only row')");
  }
  const auto [request, reply] = QuerySizes(port, database);

  OdbcClient client(ConnectionString(port, database));
  const double odbc = Median(round_trips, [&] {
    if (client.Run(kQuery) != 1) throw std::runtime_error("the query lost its row");
  });

  // The floor: the same bytes each way between two sockets on loopback.
  int floor_port = 0;
  const int listener = ListenLoopback(floor_port);
  // The init-captures copy the sizes under their own names, because C++17 lambdas cannot capture
  // structured bindings directly.
  std::thread echo([&, request = request, reply = reply] {
    const int fd = accept(listener, nullptr, nullptr);
    std::vector<char> in(request), out(reply, 'r');
    try {
      // The loop has no exit of its own: it ends when ReadExactly throws once the other side has
      // closed.
      for (;;) {
        ReadExactly(fd, in.data(), in.size());
        WriteAll(fd, out.data(), out.size());
      }
    } catch (const std::exception&) {
    }
    close(fd);
  });
  const int fd = ConnectLoopback(floor_port);
  std::vector<char> out(request, 'q'), in(reply);
  const double floor = Median(round_trips, [&] {
    WriteAll(fd, out.data(), out.size());
    ReadExactly(fd, in.data(), in.size());
  });
  // Must come before the join, since closing this end is what releases the echo thread from its
  // read.
  close(fd);
  echo.join();
  close(listener);
  std::printf("odbc_us=%.1f floor_us=%.1f request_bytes=%zu reply_bytes=%zu\n", odbc, floor,
              request, reply);
}

}  // namespace vesk::bench
