#include "WaylandBuffers.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>

namespace platform::wayland {

// One wl_buffer. Once its frames are gone it is retired and destroyed at
// its release; one the compositor does not hold goes at once.
struct RetiredBuffers::Record {
  wl_buffer* buffer = nullptr;
  int first = 0, rows = 0;
  bool held = false;
  bool retired = false;
};

namespace {

const wl_buffer_listener kBufferListener = {
    .release = [](void* data, wl_buffer* buffer) { ShmFrames::Released(data, buffer); },
};

size_t PageRound(size_t bytes) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

}  // namespace

void ShmFrames::Released(void* data, wl_buffer*) {
  auto* record = static_cast<Record*>(data);
  record->held = false;
  if (record->retired && record->buffer) {
    wl_buffer_destroy(record->buffer);
    record->buffer = nullptr;  // the record goes with the connection's list
  }
}

void RetiredBuffers::Clear() {
  for (Record* r : fRecords) {
    if (r->buffer) wl_buffer_destroy(r->buffer);
    delete r;
  }
  fRecords.clear();
}

std::unique_ptr<ShmFrames> ShmFrames::Create(wl_shm* shm, RetiredBuffers* retired, int width,
                                             int height, int slots, std::string* error) {
  std::unique_ptr<ShmFrames> f(new ShmFrames());
  f->fRetired = retired;
  f->fWidth = std::max(1, width);
  f->fHeight = std::max(1, height);
  f->fSlotBytes = PageRound(size_t(f->fWidth) * f->fHeight * 4);
  const size_t total = f->fSlotBytes * size_t(slots);
  f->fFd = memfd_create("zentavo-frames", MFD_CLOEXEC);
  if (f->fFd < 0 || ftruncate(f->fFd, off_t(total)) != 0) {
    if (error) *error = "cannot make shared memory for a frame";
    return nullptr;
  }
  void* all = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, f->fFd, 0);
  if (all == MAP_FAILED) {
    if (error) *error = "cannot map shared memory for a frame";
    return nullptr;
  }
  f->fAll = static_cast<uint8_t*>(all);
  f->fPool = wl_shm_create_pool(shm, f->fFd, int32_t(total));
  f->fSlots.resize(size_t(slots));
  return f;
}

ShmFrames::~ShmFrames() {
  for (SlotState& slot : fSlots) {
    for (Record* r : slot.records) {
      if (r->held) {
        r->retired = true;  // goes at its release
        fRetired->Add(r);
      } else {
        wl_buffer_destroy(r->buffer);
        delete r;
      }
    }
  }
  if (fPool) wl_shm_pool_destroy(fPool);
  if (fAll) munmap(fAll, fSlotBytes * fSlots.size());
  if (fFd >= 0) close(fFd);
}

uint32_t* ShmFrames::Slot(int slot) const {
  return reinterpret_cast<uint32_t*>(fAll + fSlotBytes * size_t(slot));
}

bool ShmFrames::Busy(int slot) const {
  for (const Record* r : fSlots[size_t(slot)].records)
    if (r->held) return true;
  return false;
}

int ShmFrames::FreeSlot(int preferred) const {
  if (!Busy(preferred)) return preferred;
  for (int i = 0; i < slots(); ++i)
    if (!Busy(i)) return i;
  return -1;
}

wl_buffer* ShmFrames::Attach(int slot, int first, int rows) {
  first = std::clamp(first, 0, fHeight - 1);
  rows = std::clamp(rows, 1, fHeight - first);
  std::vector<Record*>& records = fSlots[size_t(slot)].records;
  Record* record = nullptr;
  for (Record* r : records)
    if (r->first == first && r->rows == rows) record = r;
  if (!record) {
    // Buffers over other rows of this slot are not asked for again soon
    // (the strip's place changed): retire those the compositor is done with.
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [](Record* r) {
                                   if (r->held) return false;
                                   wl_buffer_destroy(r->buffer);
                                   delete r;
                                   return true;
                                 }),
                  records.end());
    record = new Record();
    record->first = first;
    record->rows = rows;
    const int32_t offset = int32_t(fSlotBytes * size_t(slot) + size_t(first) * fWidth * 4);
    record->buffer = wl_shm_pool_create_buffer(fPool, offset, fWidth, rows, fWidth * 4,
                                               WL_SHM_FORMAT_XRGB8888);
    wl_buffer_add_listener(record->buffer, &kBufferListener, record);
    records.push_back(record);
  }
  record->held = true;
  return record->buffer;
}

int ShmFrames::SlotOf(const uint32_t* pixels) const {
  for (int i = 0; i < slots(); ++i)
    if (Slot(i) == pixels) return i;
  return -1;
}

}  // namespace platform::wayland
