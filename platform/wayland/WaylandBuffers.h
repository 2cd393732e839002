// Frames in shared memory (wl_shm): one memfd holding a few frame-sized
// slots, and wl_buffers over rows of them.
//
// The compositor may keep reading a committed buffer until it sends its
// release, which with a renderer that draws straight from client memory is
// only after the next buffer arrives. So the kit draws into one slot while
// the compositor holds the other: when the slot just presented is still
// held, the kit draws on in a free slot, which holds what it held when it
// was last presented (the kit brings it up to date).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct wl_buffer;
struct wl_shm;
struct wl_shm_pool;

namespace platform::wayland {

// Buffers whose frames are gone while the compositor still held them: each
// is destroyed at its release, and what is left when the connection closes
// goes with it (Clear, before the disconnect).
class RetiredBuffers {
 public:
  struct Record;
  RetiredBuffers() = default;
  ~RetiredBuffers() { Clear(); }
  RetiredBuffers(const RetiredBuffers&) = delete;
  RetiredBuffers& operator=(const RetiredBuffers&) = delete;
  void Add(Record* record) { fRecords.push_back(record); }
  void Clear();

 private:
  std::vector<Record*> fRecords;
};

class ShmFrames {
 public:
  // slots frames of width by height, zeroed; null with *error set.
  // Buffers still held when the frames go are handed to retired.
  static std::unique_ptr<ShmFrames> Create(wl_shm* shm, RetiredBuffers* retired, int width,
                                           int height, int slots, std::string* error);
  ~ShmFrames();
  ShmFrames(const ShmFrames&) = delete;
  ShmFrames& operator=(const ShmFrames&) = delete;

  int width() const { return fWidth; }
  int height() const { return fHeight; }
  int stride() const { return fWidth; }  // in pixels
  int slots() const { return int(fSlots.size()); }

  uint32_t* Slot(int slot) const;
  bool Busy(int slot) const;
  // A free slot, preferring the given one; -1 when all are held.
  int FreeSlot(int preferred) const;

  // A buffer over rows [first, first + rows) of the slot, marked held until
  // the compositor releases it; the caller attaches it.
  wl_buffer* Attach(int slot, int first, int rows);

  // The slot the kit draws into.
  int current() const { return fCurrent; }
  // The slot these pixels begin, or -1.
  int SlotOf(const uint32_t* pixels) const;
  void MakeCurrent(int slot) { fCurrent = slot; }

  // wl_buffer.release (the listener's target).
  static void Released(void* data, wl_buffer* buffer);

 private:
  using Record = RetiredBuffers::Record;
  struct SlotState {
    std::vector<Record*> records;  // buffers over this slot, newest last
  };
  ShmFrames() = default;

  RetiredBuffers* fRetired = nullptr;
  int fFd = -1;
  int fWidth = 0, fHeight = 0;
  size_t fSlotBytes = 0;
  uint8_t* fAll = nullptr;  // every slot
  int fCurrent = 0;
  wl_shm_pool* fPool = nullptr;
  std::vector<SlotState> fSlots;
};

}  // namespace platform::wayland
