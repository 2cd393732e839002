// The log's queue: lines in order on a pipe, a socket or a file; a pipe
// that nobody reads costs lines (counted, and the count written) but never
// a wait, neither to the one who logs nor to the close.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "LogQueue.h"

using namespace quoted;

namespace {

std::string read_to_end(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// The whole lines of text (a last one cut short is not one).
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  return lines;
}

// "zentavo-quoted: N log lines dropped WHERE: the log did not keep up" -> N, or -1.
long long dropped_in(const std::string& line, const std::string& where) {
  const std::string head = "zentavo-quoted: ", tail = " log lines dropped " + where + ": the log did not keep up";
  if (line.rfind(head, 0) != 0 || line.size() < head.size() + tail.size() ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
    return -1;
  return std::stoll(line.substr(head.size(), line.size() - head.size() - tail.size()));
}

// A pipe whose read end is read by a thread from Start() on.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    CloseWriteEnd();
    if (reader.joinable()) reader.join();
    close(fds[0]);
  }
  void Start() {
    reader = std::thread([this] { text = read_to_end(fds[0]); });
  }
  std::string Finish() {
    CloseWriteEnd();
    if (reader.joinable()) reader.join();
    return text;
  }
  void CloseWriteEnd() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
  std::thread reader;
  std::string text;
};

}  // namespace

TEST(QuotedLogQueue, LinesArriveInOrderOnAPipeASocketAndAFile) {
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += "line " + std::to_string(i) + "\n";
  {
    Pipe p;
    p.Start();
    LogQueue log(p.fds[1]);
    for (int i = 0; i < 2000; ++i) log.Push("line " + std::to_string(i));
    log.Close();
    EXPECT_EQ(log.Dropped(), 0u);
    EXPECT_EQ(p.Finish(), expected);
  }
  {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    std::string got;
    std::thread reader([&] { got = read_to_end(sv[0]); });
    LogQueue log(sv[1]);
    for (int i = 0; i < 2000; ++i) log.Push("line " + std::to_string(i));
    log.Close();
    shutdown(sv[1], SHUT_WR);
    reader.join();
    close(sv[0]);
    close(sv[1]);
    EXPECT_EQ(got, expected);
  }
  {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    LogQueue log(fileno(file));
    for (int i = 0; i < 2000; ++i) log.Push("line " + std::to_string(i));
    log.Close();
    ASSERT_EQ(lseek(fileno(file), 0, SEEK_SET), 0);
    EXPECT_EQ(read_to_end(fileno(file)), expected);
    std::fclose(file);
  }
}

// Nobody reads the pipe until the queue has overflowed: pushing goes on
// regardless, the lines that do not fit are counted, the count stands where
// they are missing once the log moves again, and the total at the close.
TEST(QuotedLogQueue, APipeThatNobodyReadsCostsLinesButNoWait) {
  Pipe p;
  LogQueue log(p.fds[1], 4096);
  const std::string filler(90, 'x');
  for (int i = 0; i < 3000; ++i) log.Push("line " + std::to_string(i) + " " + filler);  // 300 KB, over 68 KB of room
  const uint64_t dropped = log.Dropped();
  EXPECT_GT(dropped, 0u);
  EXPECT_LT(dropped, 3000u);

  p.Start();
  // Once the queue has room again, the next line gets in, after the count.
  uint64_t before = log.Dropped();
  int refused_afters = 0;
  for (int tries = 0; tries < 1000; ++tries) {
    log.Push("after");
    if (log.Dropped() == before) break;
    before = log.Dropped();
    ++refused_afters;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(log.Dropped(), before) << "the log never took a line again";
  log.Close(std::chrono::seconds(10));
  log.Push("too late");
  EXPECT_EQ(log.Dropped(), before + 1);

  // Every gap in the numbers is announced with its size just before the
  // line after it; a last gap before "after", the failed tries included.
  const auto lines = lines_of(p.Finish());
  ASSERT_GE(lines.size(), 3u);
  long long last = -1, announced = 0;
  uint64_t written = 0;
  for (size_t i = 0; i + 2 < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    if (const long long gap = dropped_in(lines[i], "here"); gap > 0) {
      EXPECT_EQ(announced, 0) << "one count per gap";
      announced = gap;
      continue;
    }
    ASSERT_EQ(lines[i].rfind("line ", 0), 0u);
    const long long n = std::stoll(lines[i].substr(5));
    EXPECT_EQ(lines[i], "line " + std::to_string(n) + " " + filler) << "whole lines only";
    EXPECT_EQ(n - last - 1, announced) << "the count stands where lines are missing";
    last = n;
    announced = 0;
    ++written;
  }
  EXPECT_EQ(2999 - last + refused_afters, announced) << "the lines missing before \"after\"";
  EXPECT_EQ(lines[lines.size() - 2], "after");
  EXPECT_EQ(dropped_in(lines.back(), "in all"), static_cast<long long>(before));
  EXPECT_EQ(written + before, 3000u + refused_afters) << "every line written or counted";
}

// The close waits for the bound it is given, not for a reader: what is
// still queued then is lost, and counted.
TEST(QuotedLogQueue, ClosingWhileNobodyReadsEndsAtItsBound) {
  Pipe p;
  LogQueue log(p.fds[1]);
  for (int i = 0; i < 5000; ++i) log.Push("line " + std::to_string(i) + " " + std::string(90, 'x'));
  log.Close(std::chrono::milliseconds(50));
  const uint64_t dropped = log.Dropped();
  EXPECT_GT(dropped, 0u);
  p.Start();  // only now
  uint64_t written = 0;
  for (const auto& line : lines_of(p.Finish())) written += line.rfind("line ", 0) == 0;
  EXPECT_EQ(written + dropped, 5000u) << "written or counted";
}
