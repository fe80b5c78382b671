// The whole program on a panel that hosts StatusNotifierItems, the tray of Xfce, LXQt, KDE
// Plasma and GNOME with its AppIndicator extension: the real monitor runs on this test's
// session bus against a stand-in watcher and notification server (tests/support/
// TrayHostStandIn.h), and, where a window must be seen, on a virtual screen of the test's own.
// What is looked at is what a panel and a notification server see of it over the bus.

#include "common/Text.h"
#include "gsm/SmsLog.h"
#include "platform/DBusCall.h"
#include "platform/DBusMenu.h"
#include "platform/StatusNotifierItem.h"
#include "platform/TrayIcon.h"
#include "support/DisplayWindows.h"
#include "support/ManagedDisplay.h"
#include "support/ProgramFolders.h"
#include "support/StandinProcess.h"
#include "support/TestApp.h"
#include "support/TrayHostStandIn.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// Bounds for what should come at once; they only keep a broken build from hanging.
constexpr int kPatienceMs = 15000;
// How long a click that must do nothing is given to do something.
constexpr int kQuietMs = 2000;
// How long a window that opened is given before a user would close it.
constexpr int kSettleMs = 1000;
// The unread reminder comes at most every 20 s: the second one within this.
constexpr int kReminderMs = 30000;

const char* const kUnreadText = "Имеются непрочитанные сообщения";

QDBusConnection Bus() { return QDBusConnection::sessionBus(); }

// What a panel reads of an item: all its properties.
QVariantMap ItemProperties(const QString& service) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("GetAll"));
  call << QStringLiteral("org.kde.StatusNotifierItem");
  const QDBusMessage reply = CallAndWait(Bus(), call, kPatienceMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return qdbus_cast<QVariantMap>(reply.arguments().first().value<QDBusArgument>());
}

template <typename T>
T Demarshalled(const QVariant& value) {
  if (value.canConvert<QDBusArgument>()) return qdbus_cast<T>(value.value<QDBusArgument>());
  return value.value<T>();
}

// The colour of the largest picture of an item's icon: "grey", "red", "green" or "other".
std::string Colour(const TIconPixmapList& pixmaps) {
  const TIconPixmap* largest = nullptr;
  for (const TIconPixmap& pixmap : pixmaps)
    if (!largest || pixmap.Width > largest->Width) largest = &pixmap;
  if (!largest || largest->Pixels.size() < largest->Width * largest->Height * 4) return "none";
  long red = 0, green = 0, blue = 0, count = 0;
  const auto* bytes = reinterpret_cast<const uchar*>(largest->Pixels.constData());
  for (int i = 0; i < largest->Width * largest->Height; ++i, bytes += 4) {
    if (bytes[0] < 200) continue;  // A, R, G, B in network order
    red += bytes[1];
    green += bytes[2];
    blue += bytes[3];
    ++count;
  }
  if (count == 0) return "none";
  red /= count, green /= count, blue /= count;
  if (red > green + 60 && red > blue + 60) return "red";
  if (green > red + 40 && green > blue + 40) return "green";
  if (std::abs(red - green) < 25 && std::abs(green - blue) < 25) return "grey";
  return "other";
}

// The look of an item as the panel shows it.
struct TLook {
  std::string Status;
  std::string Colour;
  std::string Tip;
  std::string AttentionIcon;
};

TLook LookOf(const QString& service) {
  const QVariantMap properties = ItemProperties(service);
  TLook look;
  look.Status = properties.value(QStringLiteral("Status")).toString().toStdString();
  look.Colour = Colour(Demarshalled<TIconPixmapList>(properties.value(QStringLiteral("IconPixmap"))));
  look.Tip = Demarshalled<TToolTip>(properties.value(QStringLiteral("ToolTip"))).Title.toStdString();
  look.AttentionIcon = properties.value(QStringLiteral("AttentionIconName")).toString().toStdString();
  const TIconPixmapList attention = Demarshalled<TIconPixmapList>(properties.value(QStringLiteral("AttentionIconPixmap")));
  if (!attention.isEmpty()) look.AttentionIcon += "(pixmap)";
  return look;
}

std::string Describe(const TLook& look) {
  return look.Status + ", " + look.Colour + " icon, tip \"" + look.Tip + "\", attention icon \"" + look.AttentionIcon + "\"";
}

// The item's menu as the panel reads it: the labels of its items by id.
TDBusMenuLayoutItem MenuLayout(const QString& service) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/MenuBar"),
                                                     QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
  call << 0 << -1 << QStringList();
  const QDBusMessage reply = CallAndWait(Bus(), call, kPatienceMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return {};
  return Demarshalled<TDBusMenuLayoutItem>(reply.arguments().at(1));
}

int MenuItemId(const QString& service, const QString& label) {
  for (const TDBusMenuLayoutItem& item : MenuLayout(service).Children)
    if (item.Properties.value(QStringLiteral("label")).toString().remove(u'_') == label) return item.Id;
  return -1;
}

void ClickMenuItem(const QString& service, int id) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/MenuBar"),
                                                     QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
  call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
  CallAndWait(Bus(), call, kPatienceMs);
}

class TrayOnPanelTest : public ::testing::Test, protected TProgramFolders {
protected:
  void SetUp() override {
    TestApplication();
    TDBusMenu::RegisterTypes();
    qDBusRegisterMetaType<TIconPixmap>();
    qDBusRegisterMetaType<TIconPixmapList>();
    qDBusRegisterMetaType<TToolTip>();
    ASSERT_TRUE(EnterProgramFolders());
    ASSERT_TRUE(Bus().isConnected()) << "no session bus";
  }

  void TearDown() override {
    if (Monitor.state() != QProcess::NotRunning) {
      Monitor.terminate();
      if (!Monitor.waitForFinished(10000)) Monitor.kill();
      Monitor.waitForFinished();
    }
  }

  // Two unread messages in the log: the monitor starts its unread notice at once.
  void WriteUnreadLog() {
    std::ofstream log(ExeDir + "OrvexMonitor.log", std::ios::binary);
    for (const char* text : {"12345 periodwr=60;", "12346 periodwr=30;"}) {
      TLogRecord record;
      record.Time = 45356.5;
      record.Phone = "+79001234567";
      record.Text = text;
      const TLogRecordBytes bytes = EncodeLogRecord(record);
      log.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
  }

  // The read flags of the log's records.
  std::string ReadFlags() {
    std::ifstream in(ExeDir + "OrvexMonitor.log", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    std::string flags;
    for (size_t at = 0; at < log.size(); at += 200) flags += log[at] ? '1' : '0';
    return flags;
  }

  // The program, copied into its program folder, on the display given (none: offscreen).
  void StartMonitor(const std::string& display = "") {
    const std::string program = ExeDir + "orvex-monitor";
    fs::copy_file(ORVEX_BINARY_DIR "/app/orvex-monitor", program, fs::copy_options::overwrite_existing);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", Runtime.path());
    if (display.empty()) {
      environment.insert("QT_QPA_PLATFORM", "offscreen");
    } else {
      environment.insert("QT_QPA_PLATFORM", "xcb");
      environment.insert("DISPLAY", QString::fromStdString(display));
    }
    Monitor.setProcessEnvironment(environment);
    Monitor.setWorkingDirectory(QString::fromStdString(ExeDir));
    Monitor.setProcessChannelMode(QProcess::ForwardedChannels);
    Monitor.start(QString::fromStdString(program), {});
    ASSERT_TRUE(Monitor.waitForStarted());
  }

  // The panel and its notification server first, then the monitor with two unread messages in
  // its log, on the display: the item it registered; empty when something did not come up.
  QString StartOnPanelWithUnreadMessages(const TManagedDisplay& display) {
    if (!display.IsUp()) {
      ADD_FAILURE() << display.Failure();
      return {};
    }
    if (!Watcher.Start() || !Server.Start()) {
      ADD_FAILURE() << "the stand-in panel did not get its names";
      return {};
    }
    WriteUnreadLog();
    StartMonitor(display.Name());
    return RegisteredItem();
  }

  // The item the monitor registered last, once it has registered `count` times.
  QString RegisteredItem(size_t count = 1) {
    SpinUntil([&] { return static_cast<size_t>(Watcher.Registered.size()) >= count; }, kPatienceMs);
    return static_cast<size_t>(Watcher.Registered.size()) >= count ? Watcher.Registered.last() : QString();
  }

  // The unread notifications so far, once there are `count`.
  bool NotificationsArrived(size_t count, int timeoutMs = kPatienceMs) {
    return SpinUntil([&] { return Server.Notifies.size() >= count; }, timeoutMs);
  }

  // Waits for the window, then as long as a user takes to see it: a close asked for while the
  // program is still showing the window can be lost.
  bool WindowOpens(const TManagedDisplay& display, const char* title) {
    if (!SpinUntil([&] { return FindWindow(display.Name(), Monitor.processId(), title).Id != 0; }, kPatienceMs))
      return false;
    SpinUntil([] { return false; }, kSettleMs);
    return true;
  }

  TWatcherStandIn Watcher;
  TNotificationServerStandIn Server;
  QProcess Monitor;
};

}  // namespace

// A monitor started before the panel (an autostart at login) shows its icon once the panel's
// watcher comes, and again after the panel restarted, with the tray menu on the item.
TEST_F(TrayOnPanelTest, IconComesWithALateWatcherAndAgainAfterAPanelRestart) {
  StartMonitor();
  // The monitor is up once its settings are written.
  ASSERT_TRUE(SpinUntil([&] { return fs::exists(ExeDir + "OrvexMonitor.ini"); }, kPatienceMs));
  SpinUntil([] { return false; }, 1000);
  ASSERT_TRUE(Watcher.Start());
  const QString item = RegisteredItem();
  ASSERT_FALSE(item.isEmpty()) << "the monitor did not register its item with a watcher that came after it";
  const TLook look = LookOf(item);
  EXPECT_EQ(Describe(look), Describe({"Active", "grey", "Модем отключен.", ""}));
  EXPECT_NE(MenuItemId(item, QStringLiteral("Открыть модем")), -1);
  EXPECT_NE(MenuItemId(item, QStringLiteral("Выход")), -1);

  // The panel restarts: the new watcher knows no item until the monitor registers again.
  Watcher.Stop();
  SpinUntil([] { return false; }, 500);
  ASSERT_TRUE(Watcher.Start());
  EXPECT_EQ(RegisteredItem(2), item) << "the monitor did not register with the restarted watcher";
}

// The unread notification is the balloon: it can be clicked ("default" action), and only a
// click on the monitor's own notification opens the unread messages; the item keeps its red
// telephone and the notice's tip meanwhile.
TEST_F(TrayOnPanelTest, ClickOnTheUnreadNotificationOpensTheUnreadMessagesAndOthersDoNot) {
  TManagedDisplay display;
  const QString item = StartOnPanelWithUnreadMessages(display);
  ASSERT_FALSE(item.isEmpty());
  ASSERT_TRUE(NotificationsArrived(1)) << "no unread notification";
  const TNotificationServerStandIn::TNotify notice = Server.Notifies.front();
  EXPECT_EQ(notice.Summary, QStringLiteral("Orvex монитор"));
  EXPECT_EQ(notice.Body, QString::fromUtf8(kUnreadText));
  EXPECT_TRUE(notice.Actions.contains(QStringLiteral("default")))
      << "the notification offers nothing to click: " << notice.Actions.join(u',').toStdString();

  // While the notification shows, the item keeps its own look.
  EXPECT_EQ(Describe(LookOf(item)), Describe({"Active", "red", kUnreadText, ""}));

  // Another program's notification is clicked and closed: nothing opens.
  Server.InvokeAction(notice.Id + 100, QStringLiteral("default"));
  Server.Closed(notice.Id + 100, 2);
  SpinUntil([] { return false; }, kQuietMs);
  EXPECT_EQ(FindWindow(display.Name(), Monitor.processId(), "Непрочитанные сообщения").Id, 0u)
      << "a click on another program's notification opened the unread messages";
  EXPECT_EQ(ReadFlags(), "00");

  // The monitor's own notification is clicked: the unread messages open.
  Server.InvokeAction(notice.Id, QStringLiteral("default"));
  ASSERT_TRUE(WindowOpens(display, "Непрочитанные сообщения")) << "the click opened no unread messages";
  // Closing the window marks them read.
  const TDisplayWindow window = FindWindow(display.Name(), Monitor.processId(), "Непрочитанные сообщения");
  ASSERT_TRUE(AskWindowToClose(display.Name(), window.Id));
  EXPECT_TRUE(SpinUntil([&] { return ReadFlags() == "11"; }, kPatienceMs)) << ReadFlags();
}

// One unread notification at a time: each reminder replaces the one before, which goes when
// the messages are read (here from the history that the tray menu opens); the item goes back
// to the modem's look.
TEST_F(TrayOnPanelTest, RemindersReplaceOneNotificationThatGoesWhenTheMessagesAreRead) {
  TManagedDisplay display;
  const QString item = StartOnPanelWithUnreadMessages(display);
  ASSERT_FALSE(item.isEmpty());
  ASSERT_TRUE(NotificationsArrived(1));
  const uint32_t first = Server.Notifies.front().Id;
  ASSERT_TRUE(NotificationsArrived(2, kReminderMs)) << "no second reminder";
  EXPECT_EQ(Server.Notifies[1].ReplacesId, first) << "the reminder did not replace the notification before it";
  EXPECT_EQ(Server.Open.size(), 1u) << "unread notifications on screen at once";
  // The look does not change with the reminder.
  EXPECT_EQ(Describe(LookOf(item)), Describe({"Active", "red", kUnreadText, ""}));

  const int history = MenuItemId(item, QStringLiteral("История операций"));
  ASSERT_NE(history, -1);
  ClickMenuItem(item, history);
  ASSERT_TRUE(WindowOpens(display, "История операций"));
  ASSERT_TRUE(AskWindowToClose(display.Name(), FindWindow(display.Name(), Monitor.processId(), "История операций").Id));
  EXPECT_TRUE(SpinUntil([&] { return ReadFlags() == "11"; }, kPatienceMs)) << ReadFlags();
  EXPECT_TRUE(SpinUntil([&] { return Server.Open.empty(); }, kPatienceMs))
      << "the unread notification stayed after the messages were read";
  EXPECT_EQ(Describe(LookOf(item)), Describe({"Active", "grey", "Модем отключен", ""}));
}
