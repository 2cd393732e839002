// A NativeWindow on the headless screen (see HeadlessScreen.h).
#pragma once
#include "HeadlessScreen.h"

namespace platform::headless {

class HeadlessWindow final : public NativeWindow {
 public:
  HeadlessWindow(const WindowSpec& params, int parent);
  ~HeadlessWindow() override;

  void Show() override;
  void Hide() override;
  void MoveTo(int x, int y) override;
  void ResizeTo(int width, int height) override;
  BRect Frame() const override;
  int EventFd() const override;
  bool NextEvent(Event* event) override;
  void Present(const Surface& frame, BRect dirty) override;
  // Two buffers, as a compositor that reads the one presented until the
  // next arrives: the kit draws each frame in the other.
  Surface FrameBuffer(int width, int height) override;
  Surface WaitFrameBuffer() override;
  float FollowScale() override;
  void QueryPointer(BPoint* screen_where, uint32* buttons) override;
  std::unique_ptr<NativeWindow> CreatePopup(const WindowSpec& params) override;

  int Id() const;

 private:
  void SetVisible(bool visible);
  std::shared_ptr<WindowRecord> fRecord;
  std::vector<uint32_t> fBuffers[2];
  int fBufferWidth = 0, fBufferHeight = 0;
  int fPresentedBuffer = -1;
};

}  // namespace platform::headless
