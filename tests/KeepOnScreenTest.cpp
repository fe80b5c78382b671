// The windows on a small screen (1024 x 600, as on a netbook, under a real window manager):
// every window opens whole within the screen with its buttons in reach, whether it opens at
// its designed place, at a place restored from a layout saved on a larger screen, or larger
// than the screen; a window larger than the screen whose layout allows it shows its whole
// content in an area that scrolls. The whole program runs on that screen, set up as the
// program sets itself up.

#include "composer/SmsForm.h"
#include "composer/SmsTemplateForm.h"
#include "shell/AboutForm.h"
#include "shell/ConfigForm.h"
#include "support/FakeMonitor.h"
#include "support/ManagedScreen.h"
#include "support/StandinProcess.h"
#include "support/TempFolder.h"
#include "viewer/ShowSmsForm.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 600;

[[maybe_unused]] ::testing::Environment* const kScreen =
    ::testing::AddGlobalTestEnvironment(new TManagedScreen(kScreenWidth, kScreenHeight));

std::string Text(const QRect& rect) {
  return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "x" +
         std::to_string(rect.height());
}

// A window as it opens.
struct TOpening {
  std::string What;
  std::function<QWidget*(TFakeMonitor&)> Open;
  std::vector<const char*> Buttons;
};

QWidget* MessageWindow(TFakeMonitor& monitor, const std::string& layout) {
  auto* window = new TShowSmsForm(monitor);
  window->ShowOperationHistory();
  window->RestoreLayout(layout);
  window->show();
  return window;
}

QWidget* TemplateWindow(TFakeMonitor& monitor, const std::string& layout, void (TSmsTemplateForm::*mode)()) {
  monitor.Mirror.SmsTemplateFormLayout = layout;
  auto* window = new TSmsTemplateForm(monitor);
  window->AddDeviceVersion(5);
  (window->*mode)();
  window->show();
  return window;
}

std::vector<TOpening> Openings() {
  const std::vector<const char*> messageButtons = {"btnClose", "btnGoogleExport"};
  const std::vector<const char*> templateButtons = {"btnOK", "btnCancel"};
  return {
      {"message window at its designed place", [](TFakeMonitor& m) { return MessageWindow(m, ""); }, messageButtons},
      // Saved on a 1920 x 1080 screen, near its bottom right corner.
      {"message window restored from a larger screen",
       [](TFakeMonitor& m) { return MessageWindow(m, "560,960,635,460,110,120,130,130,120"); }, messageButtons},
      {"message window restored larger than the screen",
       [](TFakeMonitor& m) { return MessageWindow(m, "20,30,1400,900,110,120,130,130,120"); }, messageButtons},
      {"settings window at its designed place",
       [](TFakeMonitor& m) {
         auto* window = new TConfigForm(m);
         window->show();
         return window;
       },
       {"btnOk", "btnCancel"}},
      {"About window",
       [](TFakeMonitor&) {
         auto* window = new TAboutForm();
         window->show();
         return window;
       },
       {"OKButton"}},
      {"send window restored from a larger screen",
       [](TFakeMonitor& m) {
         auto* window = new TsmsForm(m);
         window->RestoreLayout("900,1500,");
         window->FillDeviceList(m.FleetList);
         window->show();
         return window;
       },
       {"btnSend", "btnSmsTemplate"}},
      {"template window with the digital inputs, taller than the screen",
       [](TFakeMonitor& m) { return TemplateWindow(m, "", &TSmsTemplateForm::PrepareCmdDigitInPrm); }, templateButtons},
      {"template window with the control points, wider than the screen",
       [](TFakeMonitor& m) { return TemplateWindow(m, "", &TSmsTemplateForm::PrepareCmdControlPointPrm); },
       templateButtons},
      {"template window restored from a larger screen",
       [](TFakeMonitor& m) { return TemplateWindow(m, "700,900", &TSmsTemplateForm::PrepareCmdBasePrm); },
       templateButtons},
  };
}

class KeepOnScreenTest : public ::testing::Test {
protected:
  TTempFolder Folder{"orvex-small-screen"};
  std::unique_ptr<TFakeMonitor> Monitor;

  void SetUp() override {
    ASSERT_TRUE(Folder.IsCreated());
    Monitor = std::make_unique<TFakeMonitor>(Folder.Path() + "/");
  }

  static QRect Room() { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

TEST_F(KeepOnScreenTest, TheScreenIsSmall) {
  EXPECT_EQ(Text(QGuiApplication::primaryScreen()->geometry()), Text(QRect(0, 0, kScreenWidth, kScreenHeight)));
}

// Each window, framed, lies within the screen, and each of its buttons shows whole on it.
TEST_F(KeepOnScreenTest, EveryWindowOpensWithinTheScreenWithItsButtonsInReach) {
  for (const TOpening& opening : Openings()) {
    SCOPED_TRACE(opening.What);
    std::unique_ptr<QWidget> window(opening.Open(*Monitor));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    ASSERT_TRUE(Framed(*window)) << "the window manager did not frame the window";
    std::vector<QAbstractButton*> buttons;
    for (const char* name : opening.Buttons) {
      buttons.push_back(window->findChild<QAbstractButton*>(name));
      ASSERT_NE(buttons.back(), nullptr) << name;
    }
    // Where the window system has the window (a move takes effect once the window manager has
    // made it).
    auto onScreen = [](QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); };
    SpinUntil(
        [&] {
          return Room().contains(window->frameGeometry()) &&
                 std::all_of(buttons.begin(), buttons.end(), [&](QWidget* b) { return Room().contains(onScreen(b)); });
        },
        kWindowManagerPatienceMs);
    EXPECT_TRUE(Room().contains(window->frameGeometry()))
        << Text(window->frameGeometry()) << " is not within " << Text(Room());
    for (QAbstractButton* button : buttons) {
      const std::string name = button->objectName().toStdString();
      EXPECT_TRUE(Room().contains(onScreen(button))) << name << " at " << Text(onScreen(button));
      // Nothing of the window cuts the button off.
      EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect()) << name;
    }
  }
}

// The template window on a screen smaller than its box: every control of the box can be
// scrolled into view, and it then shows whole on the screen.
TEST_F(KeepOnScreenTest, EveryControlOfATemplateBoxLargerThanTheScreenCanBeScrolledIntoView) {
  struct Case {
    const char* Box;
    void (TSmsTemplateForm::*Mode)();
  };
  const Case cases[] = {{"DigitalInBox", &TSmsTemplateForm::PrepareCmdDigitInPrm},
                        {"ControlPiontBox", &TSmsTemplateForm::PrepareCmdControlPointPrm}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Box);
    std::unique_ptr<QWidget> window(TemplateWindow(*Monitor, "", c.Mode));
    ASSERT_TRUE(Framed(*window));
    SpinUntil([&] { return Room().contains(window->frameGeometry()); }, kWindowManagerPatienceMs);
    auto* area = window->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    auto* box = window->findChild<QGroupBox*>(c.Box);
    ASSERT_NE(box, nullptr);
    int controls = 0;
    for (QWidget* control : box->findChildren<QWidget*>()) {
      if (control->objectName().isEmpty() || control->objectName().startsWith("qt_") || !control->isVisibleTo(box))
        continue;
      ++controls;
      area->ensureWidgetVisible(control, 0, 0);
      const QRect inView(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
      EXPECT_TRUE(area->viewport()->rect().contains(inView)) << control->objectName().toStdString();
      const QRect onScreen(control->mapToGlobal(QPoint(0, 0)), control->size());
      EXPECT_TRUE(Room().contains(onScreen)) << control->objectName().toStdString() << " at " << Text(onScreen);
    }
    EXPECT_GT(controls, 20);
  }
}

}  // namespace
