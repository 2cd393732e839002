#include "LogQueue.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quoted {
namespace {

// At most this much per write: a pipe with room for any takes it whole.
constexpr size_t kChunk = PIPE_BUF;

std::string gap_line(uint64_t dropped) {
  return "zentavo-quoted: " + std::to_string(dropped) + " log lines dropped here: the log did not keep up\n";
}

}  // namespace

LogQueue::LogQueue(int fd, size_t capacity) : fFd(fd), fCapacity(capacity) {
  // Setting O_NONBLOCK on the descriptor itself would change it for every
  // process that shares it (the shell, for a terminal), so a pipe or a
  // terminal is opened once more, as our own non-blocking copy.
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    if (S_ISSOCK(st.st_mode)) {
      fKind = Kind::kSocket;
    } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
      const std::string path = "/proc/self/fd/" + std::to_string(fd);
      fOwnFd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fOwnFd >= 0) {
        fFd = fOwnFd;
        fKind = Kind::kNonBlocking;
      }
    }
  }
  fWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  fThread = std::thread([this] { Run(); });
}

LogQueue::~LogQueue() {
  Close();
  if (fWake >= 0) ::close(fWake);
}

bool LogQueue::Enqueue(std::string line) {
  if (fQueued + line.size() > fCapacity) return false;
  fQueued += line.size();
  fLines.push_back(std::move(line));
  return true;
}

void LogQueue::Push(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text += '\n';
  {
    std::lock_guard<std::mutex> g(fMutex);
    const bool room = !fClosing && !fBroken &&
                      fQueued + text.size() + (fGap > 0 ? gap_line(fGap).size() : 0) <= fCapacity;
    if (!room) {
      ++fGap;
      ++fDropped;
      return;
    }
    // The count goes in with the line after the gap, so that every entry
    // of the queue is one line pushed.
    if (fGap > 0) text.insert(0, gap_line(fGap));
    fGap = 0;
    Enqueue(std::move(text));
  }
  fChanged.notify_one();
}

void LogQueue::Close(std::chrono::milliseconds wait) {
  {
    std::lock_guard<std::mutex> g(fMutex);
    if (!fClosing) {
      fClosing = true;
      fDeadline = std::chrono::steady_clock::now() + wait;
    }
  }
  fChanged.notify_all();
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fWake, &one, sizeof one);
  if (fThread.joinable()) fThread.join();
  // Our copy of the descriptor goes too, so that the reader sees the end
  // once the descriptor itself is closed.
  if (fOwnFd >= 0) ::close(fOwnFd);
  fOwnFd = -1;
}

uint64_t LogQueue::Dropped() const {
  std::lock_guard<std::mutex> g(fMutex);
  return fDropped;
}

ssize_t LogQueue::WriteSome(std::string_view data) {
  data = data.substr(0, kChunk);
  bool ready = fKind != Kind::kPlain;  // a plain descriptor might block: wait for room first
  for (;;) {
    if (ready) {
      const ssize_t n = fKind == Kind::kSocket ? ::send(fFd, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                                               : ::write(fFd, data.data(), data.size());
      if (n >= 0) return n;
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (errno == EINTR) continue;
    }
    int timeout = -1;
    {
      std::lock_guard<std::mutex> g(fMutex);
      if (fClosing) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(fDeadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return 0;
        timeout = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
      }
    }
    pollfd p[2] = {{fFd, POLLOUT, 0}, {fWake, POLLIN, 0}};
    if (::poll(p, 2, timeout) < 0 && errno != EINTR) return -1;
    if (p[1].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] ssize_t n = ::read(fWake, &count, sizeof count);
    }
    ready = p[0].revents != 0;  // room, or an error the write will tell
  }
}

void LogQueue::Run() {
  std::unique_lock<std::mutex> lock(fMutex);
  for (;;) {
    fChanged.wait(lock, [this] { return !fLines.empty() || fClosing; });
    if (fLines.empty()) break;
    if (fClosing && std::chrono::steady_clock::now() >= fDeadline) break;
    std::string chunk;
    for (auto it = fLines.begin(); it != fLines.end() && chunk.size() < kChunk; ++it) {
      const size_t from = it == fLines.begin() ? fFrontWritten : 0;
      chunk.append(*it, from, std::min(it->size() - from, kChunk - chunk.size()));
    }
    lock.unlock();
    ssize_t n = WriteSome(chunk);
    lock.lock();
    if (n < 0) {
      fBroken = true;
      break;
    }
    while (n > 0) {
      const size_t rest = fLines.front().size() - fFrontWritten;
      const size_t used = std::min(rest, static_cast<size_t>(n));
      fFrontWritten += used;
      n -= static_cast<ssize_t>(used);
      if (fFrontWritten == fLines.front().size()) {
        fQueued -= fLines.front().size();
        fLines.pop_front();
        fFrontWritten = 0;
      }
    }
  }
  // A line begun is ended, if it can be; the rest of what could not be
  // written in time is lost too.
  std::string end;
  if (fFrontWritten > 0 && !fBroken) {
    end = fLines.front().substr(fFrontWritten);
    fLines.pop_front();
  }
  fDropped += fLines.size();
  fLines.clear();
  fQueued = fFrontWritten = 0;
  fGap = 0;
  fClosing = true;
  const bool broken = fBroken;
  lock.unlock();
  if (broken) return;
  auto write_all = [this](std::string_view rest) {
    while (!rest.empty()) {
      const ssize_t n = WriteSome(rest);
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
    return rest.size();
  };
  const size_t cut = write_all(end);
  lock.lock();
  if (cut > 0) ++fDropped;
  const uint64_t dropped = fDropped;
  lock.unlock();
  if (dropped == 0) return;
  write_all(std::string(cut > 0 ? "\n" : "") + "zentavo-quoted: " + std::to_string(dropped) +
            " log lines dropped in all: the log did not keep up\n");
}

}  // namespace quoted
