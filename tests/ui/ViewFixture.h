// A strip window with the ticker view on the headless backend, and pixel
// probes into the frame bitmap.
#pragma once
#include <string>

#include <gtest/gtest.h>

#include "Bitmap.h"
#include "MyView.h"
#include "Screen.h"
#include "State.h"
#include "Window.h"

// The headless screen's size for these tests.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

class ViewFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // One Draw on the window's thread's behalf: with the window locked.
  void DrawOnce();
  // The frame bitmap's pixel as 0xRRGGBB, and its alpha.
  uint32_t Pixel(int x, int y) const;
  uint8_t Alpha(int x, int y) const;
  // Pixels of a colour within a column range of the text rows.
  int Count(int x0, int x1, uint32_t rgb) const;
  int Lit(int x0, int x1) const;  // any non-black pixel
  float Advance() const;           // one character cell at the current size

  // Records in list and the composed line, then a raised flag, so that the
  // next Draw takes them as its snapshot.
  void Publish(const std::vector<std::vector<std::string>>& quotes);

  BWindow* window_ = nullptr;
  std::vector<char*> symbols_;
};
