// What a window offers the kit's own classes: its back buffer and present
// for the views that draw into it, the copy of a bitmap into its frame, the
// invalidation that wakes its thread, and which window runs on the calling
// thread. Not for use outside platform/.
#pragma once
#include "Backend.h"
#include "KitAccess.h"
#include "Raster.h"
#include "Window.h"

namespace platform::kit {

// The window whose loop runs on the calling thread, or null.
BWindow* CurrentThreadWindow();
// The scale the window's loop draws this turn at (on its own thread).
float TurnScale(BWindow* window);

// For views in a window (called with the window locked).
Surface BackBuffer(BWindow* window);
// The same, for a write that covers whatever the frame lacks where it goes
// (CopyBitmap's): the frame is not brought up to date first.
Surface BackBufferToOverwrite(BWindow* window);
void MarkDirty(BWindow* window, const PixelRect& pixels);
// Presents what was drawn since the last present.
void Present(BWindow* window);
// Copies a bitmap into the window's frame dst, its top-left at (x, y) and
// clipped to full: only the parts that can differ from what the frame
// holds (all of full unless the frame still holds the last copy of the same
// bitmap to the same place). dst comes from BackBufferToOverwrite. Marks
// what changed since the last present dirty and remembers the copy.
void CopyBitmap(BWindow* window, const BitmapState& bitmap, int x, int y, const PixelRect& full,
                const Surface& dst);
// Marks the view for a Draw on the window's thread and wakes that thread,
// unless the view's Draw cannot change what is seen.
void Invalidate(BWindow* window, BView* view);
// How many times the window's thread has woken to run a loop turn (for
// tests of what wakes it).
uint64_t LoopTurns(BWindow* window);

}  // namespace platform::kit
