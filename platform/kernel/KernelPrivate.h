// What the kernel's source files share among themselves (not for callers):
// the id space that threads and launched programs have in common, and the
// hooks through which resume_thread and kill_thread reach launched programs.
#pragma once
#include "SupportDefs.h"

namespace kernel_private {

// A fresh positive id; threads and program images never share one.
thread_id next_id();

// Launch.cpp: true when id names a loaded, not yet resumed program; *result
// then gets resume_thread's answer.
bool resume_image(thread_id id, status_t* result);
// Launch.cpp: forgets a loaded, not yet resumed program; false when id is
// not one.
bool discard_image(thread_id id);

// True while the calling thread unwinds an exception, when the waits must
// fail rather than throw a second one.
bool unwinding();

}  // namespace kernel_private
