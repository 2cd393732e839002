// BMessage: a command code plus named int32 fields. Copyable value type.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "SupportDefs.h"

enum : uint32 {
  B_QUIT_REQUESTED = 0x5f515254,  // '_QRT'
  B_KEY_DOWN = 0x5f4b5944,        // '_KYD'
  B_MOUSE_DOWN = 0x5f4d444e,      // '_MDN'
  B_PULSE = 0x5f50554c,           // '_PUL'
};

class BMessage {
 public:
  explicit BMessage(uint32 what = 0) : what(what) {}

  status_t AddInt32(const char* name, int32 value);
  // B_NAME_NOT_FOUND (and *value untouched) when there is no such field.
  status_t FindInt32(const char* name, int32* value) const;
  int32 CountFields() const { return static_cast<int32>(fInt32s.size()); }

  uint32 what;

 private:
  std::vector<std::pair<std::string, int32>> fInt32s;
};
