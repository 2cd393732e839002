// BMessage's named int32 fields.
#include <cstring>

#include "Message.h"

// Appends without looking for the name, so adding "a" twice keeps both fields and FindInt32
// returns the value added first.
status_t BMessage::AddInt32(const char* name, int32 value) {
  if (!name) return B_BAD_VALUE;
  fInt32s.emplace_back(name, value);
  return B_OK;
}

status_t BMessage::FindInt32(const char* name, int32* value) const {
  if (!name || !value) return B_BAD_VALUE;
  for (const auto& [field, v] : fInt32s) {
    if (field == name) {
      *value = v;
      return B_OK;
    }
  }
  return B_NAME_NOT_FOUND;
}
