// Where the desktop window opens for a given screen work area.
#include <gtest/gtest.h>

#include "shell/desktop/desktop_host.hpp"

namespace tarvo::shell {
namespace {

TEST(WindowPlacement, FitsTheWorkAreaAndKeepsTheMinimum) {
  struct Case {
    ScreenArea area;
    int x, y, w, h, min_w, min_h;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1080}, 230, 70, 1460, 940, 1180, 720},   // room to spare: as asked, centred
      {{0, 0, 1440, 900}, 0, 0, 1440, 900, 1180, 720},       // a laptop screen: the whole work area
      {{0, 27, 1440, 873}, 0, 27, 1440, 873, 1180, 720},     // a top panel takes 27 pixels
      {{1920, 0, 1600, 1000}, 1990, 30, 1460, 940, 1180, 720},  // a second monitor to the right
      {{0, 0, 1024, 600}, 0, 0, 1024, 600, 1024, 600},       // smaller than the minimum itself
      {{0, 0, 1180, 1200}, 0, 130, 1180, 940, 1180, 720},    // narrow and tall
  };
  const WindowSettings asked;  // 1460 x 940, at least 1180 x 720
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.area.width << "x" << c.area.height << "+" << c.area.x << "+" << c.area.y);
    const WindowPlacement p = place_window(asked, c.area);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.width, c.w);
    EXPECT_EQ(p.height, c.h);
    EXPECT_EQ(p.min_width, c.min_w);
    EXPECT_EQ(p.min_height, c.min_h);
  }
}

TEST(WindowPlacement, NoKnownMonitorOpensAsAsked) {
  const WindowPlacement p = place_window(WindowSettings{}, ScreenArea{});
  EXPECT_EQ(p.width, 1460);
  EXPECT_EQ(p.height, 940);
  EXPECT_EQ(p.min_width, 1180);
  EXPECT_EQ(p.min_height, 720);
}

}  // namespace
}  // namespace tarvo::shell
