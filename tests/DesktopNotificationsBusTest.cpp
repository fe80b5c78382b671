// The balloon as a desktop notification, against a stand-in notification server on this
// test's session bus: what is asked of the server, and which of its signals count.

#include "platform/DesktopNotifications.h"
#include "support/StandinProcess.h"
#include "support/TestApp.h"
#include "support/TrayHostStandIn.h"

#include <gtest/gtest.h>

namespace {

constexpr int kPatienceMs = 10000;
// How long a signal that must do nothing is given to do something.
constexpr int kQuietMs = 300;

void Settle() { SpinUntil([] { return false; }, kQuietMs); }

class DesktopNotificationsTest : public ::testing::Test {
protected:
  void SetUp() override {
    TestApplication();
    ASSERT_TRUE(Server.Start());
    Notices = std::make_unique<TDesktopNotifications>(QStringLiteral("Orvex Monitor"));
    Notices->SetClickHandler([this] { ++Clicks; });
    Notices->SetClosedHandler([this] { ++Closes; });
  }

  // Shows a notification and waits until the server has it.
  uint32_t Show(const QString& text, TDesktopNotifications::TIcon icon = TDesktopNotifications::TIcon::Warning,
                int timeoutMs = 20000, bool clickable = true) {
    const size_t before = Server.Notifies.size();
    Notices->Show(QStringLiteral("Orvex монитор"), text, icon, timeoutMs, clickable);
    SpinUntil([&] { return Server.Notifies.size() > before && Notices->ShownId() != 0; }, kPatienceMs);
    return Server.Notifies.size() > before ? Server.Notifies.back().Id : 0;
  }

  TNotificationServerStandIn Server;
  std::unique_ptr<TDesktopNotifications> Notices;
  int Clicks = 0;
  int Closes = 0;
};

}  // namespace

TEST_F(DesktopNotificationsTest, EachNotificationReplacesTheOneBeforeAndOnlyAClickableOneOffersItsClick) {
  struct Case {
    TDesktopNotifications::TIcon icon;
    const char* appIcon;
    int timeoutMs;
    bool clickable;
  };
  const Case cases[] = {
      {TDesktopNotifications::TIcon::Warning, "dialog-warning", 0, true},
      {TDesktopNotifications::TIcon::Information, "dialog-information", 5000, false},
      {TDesktopNotifications::TIcon::Error, "dialog-error", 10000, false},
      {TDesktopNotifications::TIcon::None, "", 3000, true},
  };
  uint32_t id = 0;
  for (const Case& c : cases) {
    const uint32_t shown =
        Show(QStringLiteral("Ошибка при отправке СМС:\n<Модем & порт>"), c.icon, c.timeoutMs, c.clickable);
    ASSERT_NE(shown, 0u) << c.appIcon;
    const TNotificationServerStandIn::TNotify& notify = Server.Notifies.back();
    // 0 for the first, then the last one's id, also once it is gone: it keeps its place in the
    // server's list.
    EXPECT_EQ(notify.ReplacesId, id) << c.appIcon;
    EXPECT_EQ(notify.AppName, QStringLiteral("Orvex Monitor"));
    EXPECT_EQ(notify.Icon, QString::fromUtf8(c.appIcon));
    EXPECT_EQ(notify.Summary, QStringLiteral("Orvex монитор"));
    // The server reads markup: the text shows as it is.
    EXPECT_EQ(notify.Body, QStringLiteral("Ошибка при отправке СМС:\n&lt;Модем &amp; порт&gt;"));
    EXPECT_EQ(notify.Actions.value(0), c.clickable ? QStringLiteral("default") : QString()) << c.appIcon;
    EXPECT_EQ(notify.TimeoutMs, c.timeoutMs);
    // What the user clicks counts only where a click was offered.
    const int clicksBefore = Clicks;
    Server.InvokeAction(shown, QStringLiteral("default"));
    Settle();
    EXPECT_EQ(Clicks - clicksBefore, c.clickable ? 1 : 0) << c.appIcon;
    if (c.clickable) {
      EXPECT_FALSE(Notices->IsShown()) << c.appIcon;  // a clicked one is closed
      EXPECT_EQ(Server.Open.size(), 0u) << c.appIcon;
    }
    id = shown;
  }
}

TEST_F(DesktopNotificationsTest, OnlyAClickOnTheShownNotificationCounts) {
  const uint32_t id = Show(QStringLiteral("Имеются непрочитанные сообщения"));
  ASSERT_NE(id, 0u);
  struct Case {
    const char* name;
    uint32_t id;
    const char* action;
    int clicks;
  };
  const Case cases[] = {
      {"another program's notification", id + 7, "default", 0},
      {"no id", 0, "default", 0},
      {"another action of ours", id, "later", 0},
      {"our notification", id, "default", 1},
      {"our notification again, now closed", id, "default", 1},
  };
  for (const Case& c : cases) {
    Server.InvokeAction(c.id, QString::fromUtf8(c.action));
    Settle();
    EXPECT_EQ(Clicks, c.clicks) << c.name;
  }
  EXPECT_FALSE(Notices->IsShown());
  // A clicked notification is closed: the next one is a new one.
  EXPECT_EQ(Server.CloseCalls, std::vector<uint32_t>{id});

  // One that was closed by the program is not clicked any more.
  const uint32_t next = Show(QStringLiteral("Модем открыт"));
  Notices->Close();
  Settle();
  Server.InvokeAction(next, QStringLiteral("default"));
  Settle();
  EXPECT_EQ(Clicks, 1);
}

TEST_F(DesktopNotificationsTest, TheServersCloseOfItsOwnNotificationIsReportedOnce) {
  const uint32_t id = Show(QStringLiteral("Модем открыт"));
  ASSERT_NE(id, 0u);
  Server.Closed(id + 1, 1);  // another program's
  Settle();
  EXPECT_EQ(Closes, 0);
  EXPECT_TRUE(Notices->IsShown());
  Server.Closed(id, 1);  // expired
  Settle();
  EXPECT_EQ(Closes, 1);
  EXPECT_FALSE(Notices->IsShown());
  Server.Closed(id, 2);
  Settle();
  EXPECT_EQ(Closes, 1);

  // The one the program closes itself is not reported.
  const uint32_t next = Show(QStringLiteral("Модем закрыт"));
  Notices->Close();
  SpinUntil([&] { return !Server.CloseCalls.empty(); }, kPatienceMs);
  EXPECT_EQ(Server.CloseCalls, std::vector<uint32_t>{next});
  Settle();
  EXPECT_EQ(Closes, 1);
  // Closing with nothing shown asks nothing.
  Notices->Close();
  Settle();
  EXPECT_EQ(Server.CloseCalls.size(), 1u);
}

TEST_F(DesktopNotificationsTest, AnIdOfAServerThatEndedIsNeverReplaced) {
  const uint32_t id = Show(QStringLiteral("Имеются непрочитанные сообщения"));
  ASSERT_NE(id, 0u);
  Server.Stop();
  Settle();
  ASSERT_TRUE(Server.Start());
  Settle();
  Show(QStringLiteral("Имеются непрочитанные сообщения"));
  ASSERT_EQ(Server.Notifies.size(), 2u);
  EXPECT_EQ(Server.Notifies.back().ReplacesId, 0u);
}

TEST_F(DesktopNotificationsTest, ACloseBeforeTheServerAnsweredTakesTheNotificationDown) {
  Notices->Show(QStringLiteral("Orvex монитор"), QStringLiteral("Модем открыт"), TDesktopNotifications::TIcon::Information,
                5000);
  Notices->Close();  // the Notify call is still on its way
  ASSERT_TRUE(SpinUntil([&] { return !Server.CloseCalls.empty(); }, kPatienceMs));
  ASSERT_EQ(Server.Notifies.size(), 1u);
  EXPECT_EQ(Server.CloseCalls.front(), Server.Notifies.front().Id);
  EXPECT_TRUE(Server.Open.empty());
}
