// The server's log on its way to a descriptor (standard error). Lines are
// queued and written by a thread of their own that never blocks on the
// descriptor for good, so a log that nobody reads stops neither serving nor
// quitting. When the queue is full, lines are dropped and counted: the
// count is written where the gap is once there is room again, and the total
// when the log closes.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace quoted {

class LogQueue {
 public:
  static constexpr size_t kCapacity = 256 * 1024;  // bytes queued at most
  static constexpr std::chrono::milliseconds kCloseWait{500};

  // Writes to fd, which stays open (and is not changed: a non-blocking
  // copy is opened of a pipe or a terminal, sockets are sent to without
  // waiting).
  explicit LogQueue(int fd, size_t capacity = kCapacity);
  ~LogQueue();  // Close(kCloseWait)
  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;

  // Queues one line, without its newline. Never waits for the descriptor.
  void Push(std::string_view line);

  // Writes what is queued for `wait` at most, then the total dropped (when
  // there is room for it), ends the thread and closes the copy of the
  // descriptor. Lines pushed later are dropped.
  void Close(std::chrono::milliseconds wait = kCloseWait);

  // Lines dropped so far, those left unwritten at the close included.
  uint64_t Dropped() const;

 private:
  enum class Kind { kNonBlocking, kSocket, kPlain };
  void Run();
  // Writes some of data, waiting for room until the close's deadline. The
  // count written; 0 when the time ran out or the close came; -1 when the
  // descriptor cannot be written any more.
  ssize_t WriteSome(std::string_view data);
  bool Enqueue(std::string line);  // with fMutex held

  int fFd;
  int fOwnFd = -1;  // the non-blocking copy, when one was opened
  Kind fKind = Kind::kPlain;
  int fWake = -1;   // an eventfd that ends the wait for room
  const size_t fCapacity;

  mutable std::mutex fMutex;
  std::condition_variable fChanged;
  std::deque<std::string> fLines;  // each with its newline (and a count of a gap before it)
  size_t fFrontWritten = 0;        // bytes of the first line already written
  size_t fQueued = 0;              // bytes in fLines
  uint64_t fGap = 0;               // dropped since the last count written
  uint64_t fDropped = 0;           // dropped in all
  bool fClosing = false, fBroken = false;
  std::chrono::steady_clock::time_point fDeadline;
  std::thread fThread;
};

}  // namespace quoted
