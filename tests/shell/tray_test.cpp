#include "commands/tray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shell/fake_app.h"

namespace zorv::tray {
namespace {

using testing::FakeApp;
using testing::TempDir;
using testing::test_environment;

struct Pixel {
  std::uint8_t r, g, b, a;
  bool operator==(const Pixel&) const = default;
};

Pixel at(const IconImage& image, int row, int column) {
  const auto* p = &image[static_cast<std::size_t>((row * kIconSize + column) * 4)];
  return {p[0], p[1], p[2], p[3]};
}

TEST(GenerateTrayIcon, DrawsAGreyDotWithASoftEdge) {
  IconImage image = generate_tray_icon(3);
  int opaque = 0, partial = 0, clear = 0;
  for (int row = 0; row < kIconSize; ++row) {
    for (int column = 0; column < kIconSize; ++column) {
      Pixel p = at(image, row, column);
      if (p.a == 255) ++opaque;
      else if (p.a == 0) ++clear;
      else ++partial;
      if (p.a == 0) {
        EXPECT_EQ(p, (Pixel{0, 0, 0, 0})) << row << "," << column;
      }
    }
  }
  EXPECT_EQ(opaque, 52);
  EXPECT_EQ(partial, 28);
  EXPECT_EQ(clear, 404);

  struct Case {
    int row, column;
    Pixel pixel;
  };
  const std::vector<Case> cases{
      {10, 10, {107, 114, 128, 255}}, {10, 11, {107, 114, 128, 255}}, {11, 10, {107, 114, 128, 255}},
      {11, 11, {107, 114, 128, 255}}, {10, 15, {107, 114, 128, 120}}, {13, 14, {107, 114, 128, 178}},
      {14, 14, {107, 114, 128, 12}},  {0, 0, {0, 0, 0, 0}},           {21, 21, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(at(image, c.row, c.column), c.pixel) << c.row << "," << c.column;
}

TEST(GenerateTrayIcon, OtherStatesChangeOnlyTheColour) {
  IconImage grey = generate_tray_icon(3);
  struct Case {
    std::uint8_t state;
    Pixel colour;
  };
  const std::vector<Case> cases{
      {0, {34, 197, 94, 0}}, {1, {245, 158, 11, 0}}, {2, {239, 68, 68, 0}}, {7, {107, 114, 128, 0}}};
  for (const auto& c : cases) {
    IconImage image = generate_tray_icon(c.state);
    for (int i = 0; i < kIconSize * kIconSize; ++i) {
      Pixel p = at(image, i / kIconSize, i % kIconSize);
      Pixel g = at(grey, i / kIconSize, i % kIconSize);
      ASSERT_EQ(p.a, g.a);
      if (p.a != 0) {
        ASSERT_EQ(p, (Pixel{c.colour.r, c.colour.g, c.colour.b, p.a})) << int(c.state);
      }
    }
  }
}

class TrayTest : public ::testing::Test {
 protected:
  TempDir dir;
  FakeApp app{test_environment(dir.path())};
};

TEST_F(TrayTest, SetupBuildsTheIconWithItsMenu) {
  ASSERT_TRUE(setup_tray(app));
  ASSERT_TRUE(app.tray);
  EXPECT_EQ(app.tray->id, "main-tray");
  EXPECT_EQ(app.tray->tooltip, "ZoRV Wallet");
  EXPECT_TRUE(app.tray->template_image);
  EXPECT_TRUE(app.tray->menu_on_left_click);
  EXPECT_EQ(app.tray->width, 22);
  EXPECT_EQ(app.tray->height, 22);
  IconImage grey = generate_tray_icon(3);
  EXPECT_EQ(app.tray->rgba, std::vector<std::uint8_t>(grey.begin(), grey.end()));

  std::vector<std::tuple<std::string, std::string, bool>> menu;
  for (const auto& item : app.tray->menu) menu.emplace_back(item.id, item.text, item.enabled);
  const std::vector<std::tuple<std::string, std::string, bool>> expected{
      {"show", "Show ZoRV", true},      {"", "", true},         {"lock", "Lock Wallet", true},
      {"status", "Status: Idle", false}, {"", "", true},         {"quit", "Quit", true},
  };
  EXPECT_EQ(menu, expected);
}

TEST_F(TrayTest, ASetupFailureIsReturned) {
  app.tray_failure = "no status area";
  auto done = setup_tray(app);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "no status area");
}

TEST_F(TrayTest, MenuItemsActOnTheWindowAndEmitEvents) {
  ASSERT_TRUE(setup_tray(app));
  app.main->visible = false;
  app.tray->on_menu_event("show");
  EXPECT_EQ(app.main->calls, (std::vector<std::string>{"show", "focus"}));
  EXPECT_TRUE(app.main->visible);

  app.main->calls.clear();
  app.tray->on_menu_event("show");  // already visible: stays so, and gets the focus
  EXPECT_EQ(app.main->calls, (std::vector<std::string>{"show", "focus"}));

  app.main->calls.clear();
  app.tray->on_menu_event("lock");
  EXPECT_TRUE(app.main->calls.empty());
  EXPECT_EQ(app.emitted, (std::vector<std::pair<std::string, std::string>>{{"tray-lock", "null"}}));
  EXPECT_FALSE(app.exit_code);

  for (const char* ignored : {"status", "unknown", ""}) app.tray->on_menu_event(ignored);
  EXPECT_EQ(app.emitted.size(), 1u);
  EXPECT_FALSE(app.exit_code);

  app.tray->on_menu_event("quit");
  EXPECT_EQ(app.emitted.back(), (std::pair<std::string, std::string>{"tray-quit", "null"}));
  EXPECT_EQ(app.exit_code, 0);
}

TEST_F(TrayTest, WithoutTheWindowOnlyQuitActs) {
  ASSERT_TRUE(setup_tray(app));
  app.main.reset();
  for (const char* id : {"show", "lock"}) app.tray->on_menu_event(id);
  app.tray->on_click({tray::TrayClick::Kind::Click, tray::TrayClick::Button::Left, true});
  EXPECT_TRUE(app.emitted.empty());
  EXPECT_FALSE(app.exit_code);
  app.tray->on_menu_event("quit");
  EXPECT_TRUE(app.emitted.empty());
  EXPECT_EQ(app.exit_code, 0);
}

TEST_F(TrayTest, ALeftClickTogglesTheWindowAndOtherEventsDoNothing) {
  ASSERT_TRUE(setup_tray(app));
  using Click = tray::TrayClick;
  struct Case {
    Click click;
    bool visible_before;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases{
      {{Click::Kind::Click, Click::Button::Left, true}, true, {"hide"}},
      {{Click::Kind::Click, Click::Button::Left, false}, true, {"hide"}},
      {{Click::Kind::Click, Click::Button::Left, false}, false, {"show", "focus"}},
      {{Click::Kind::Click, Click::Button::Right, true}, true, {}},
      {{Click::Kind::Click, Click::Button::Middle, true}, false, {}},
      {{Click::Kind::DoubleClick, Click::Button::Left, true}, true, {}},
      {{Click::Kind::Enter, Click::Button::Left, false}, false, {}},
      {{Click::Kind::Move, Click::Button::Left, false}, false, {}},
      {{Click::Kind::Leave, Click::Button::Left, false}, true, {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    app.main->visible = cases[i].visible_before;
    app.main->calls.clear();
    app.tray->on_click(cases[i].click);
    EXPECT_EQ(app.main->calls, cases[i].calls) << "case " << i;
  }
  EXPECT_TRUE(app.emitted.empty());
}

}  // namespace
}  // namespace zorv::tray
