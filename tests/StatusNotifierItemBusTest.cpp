// The tray icon on a panel that hosts StatusNotifierItems, against a stand-in watcher on this
// test's session bus: which way the icon takes as watchers come and go, what the item shows,
// and its menu as the panel reads and clicks it.

#include "common/Text.h"
#include "platform/DBusCall.h"
#include "platform/DBusMenu.h"
#include "platform/DesktopNotifications.h"
#include "platform/StatusNotifierItem.h"
#include "platform/TrayIcon.h"
#include "support/StandinProcess.h"
#include "support/TestApp.h"
#include "support/TrayHostStandIn.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMenu>

namespace {

constexpr int kPatienceMs = 10000;

// Properties of struct type arrive as a QDBusArgument wrapped in the variant and need qdbus_cast
// to become T; plain values are already converted, so value<T>() is enough.
template <typename T>
T Demarshalled(const QVariant& value) {
  if (value.canConvert<QDBusArgument>()) return qdbus_cast<T>(value.value<QDBusArgument>());
  return value.value<T>();
}

// Sends a method call on the session bus and blocks up to kPatienceMs for the reply; callers
// inspect the reply's arguments or type themselves.
QDBusMessage Call(const QString& service, const QString& path, const QString& interface, const QString& method,
                  const QVariantList& arguments) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
  call.setArguments(arguments);
  return CallAndWait(QDBusConnection::sessionBus(), call, kPatienceMs);
}

// Reads one property of the item at /StatusNotifierItem through the standard Properties.Get call;
// the single reply argument is a QDBusVariant, which is unwrapped here.
QVariant ItemProperty(const QString& service, const char* name) {
  const QDBusMessage reply = Call(service, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
                                  QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), QString::fromLatin1(name)});
  // A reply without arguments gives an invalid QVariant, so the expectation that uses it fails
  // instead of calling first() on an empty list.
  if (reply.arguments().isEmpty()) return {};
  return reply.arguments().first().value<QDBusVariant>().variant();
}

class StatusNotifierItemTest : public ::testing::Test {
protected:
  // Builds a four-entry menu (open, a disabled close, a separator, a checked checkable entry) and
  // hands it to the tray before any icon exists, so each test sees the same layout.
  void SetUp() override {
    TestApplication();
    Menu = std::make_unique<QMenu>();
    OpenModem = Menu->addAction(QStringLiteral("Открыть модем"));
    CloseModem = Menu->addAction(QStringLiteral("Закрыть модем"));
    // Kept disabled so the menu test can show that clicks on a disabled entry never trigger it.
    CloseModem->setEnabled(false);
    Menu->addSeparator();
    Balloons = Menu->addAction(QStringLiteral("Всплывающие сообщения"));
    Balloons->setCheckable(true);
    Balloons->setChecked(true);
    // Opens and Closes count the triggered signals, which is how the tests see which panel clicks
    // reached an action.
    QObject::connect(OpenModem, &QAction::triggered, [this] { ++Opens; });
    QObject::connect(CloseModem, &QAction::triggered, [this] { ++Closes; });
    Tray = std::make_unique<TTrayIcon>();
    Tray->SetPopupMenu(Menu.get());
  }

  // The item's name once the watcher has `count` registrations.
  QString Registered(qsizetype count = 1) {
    // Registration is asynchronous, so this polls; if the count is not reached, the empty string
    // is returned and the caller's isEmpty check fails.
    SpinUntil([&] { return Watcher.Registered.size() >= count; }, kPatienceMs);
    return Watcher.Registered.size() >= count ? Watcher.Registered.last() : QString();
  }

  TWatcherStandIn Watcher;
  std::unique_ptr<QMenu> Menu;
  QAction* OpenModem = nullptr;
  QAction* CloseModem = nullptr;
  QAction* Balloons = nullptr;
  int Opens = 0;
  int Closes = 0;
  // Declared last so it is destroyed first, while the menu it was given and the watcher it
  // registered with still exist.
  std::unique_ptr<TTrayIcon> Tray;
};

}  // namespace

TEST_F(StatusNotifierItemTest, IconTakesTheWayOfTheTrayThatIsThere) {
  Tray->AddTrayIcon(104, Cp1251("Модем отключен."));
  // No watcher: Qt's icon, for an XEmbed tray that is or comes.
  EXPECT_FALSE(Tray->ShowsAsItem());
  ASSERT_NE(Tray->SystemTrayIcon(), nullptr);
  EXPECT_TRUE(Tray->SystemTrayIcon()->isVisible());

  // `registrations` is the watcher's running total, not per step: stopping leaves it at 1 and the
  // restart brings it to 2.
  struct Step {
    const char* name;
    bool watcherRuns;
    qsizetype registrations;
  };
  const Step steps[] = {
      {"a panel comes", true, 1},
      {"the panel ends", false, 1},
      {"the panel is back", true, 2},
  };
  for (const Step& step : steps) {
    if (step.watcherRuns)
      ASSERT_TRUE(Watcher.Start()) << step.name;
    else
      Watcher.Stop();
    // The tray switches between the Qt icon and the item asynchronously as the watcher appears or
    // vanishes, hence the spin.
    EXPECT_TRUE(SpinUntil([&] { return Tray->ShowsAsItem() == step.watcherRuns; }, kPatienceMs)) << step.name;
    EXPECT_EQ(Tray->SystemTrayIcon()->isVisible(), !step.watcherRuns) << step.name;
    if (step.watcherRuns) {
      EXPECT_EQ(Registered(step.registrations), Tray->StatusNotifierItem()->ServiceName()) << step.name;
    }
    // A spin whose predicate is always false just runs the event loop for 200 ms, giving a
    // duplicate registration time to arrive before counting.
    SpinUntil([] { return false; }, 200);
    EXPECT_EQ(Watcher.Registered.size(), step.registrations) << step.name << ": registered once per watcher";
  }
  Tray->RemoveTrayIcon();
  // Removing the icon must also withdraw the item, not only hide the Qt icon.
  EXPECT_FALSE(Tray->StatusNotifierItem()->IsShown());
}

TEST_F(StatusNotifierItemTest, ItemShowsTheIconAndTipItWasGivenAndNeverAsksForAttention) {
  ASSERT_TRUE(Watcher.Start());
  // The balloons' server: none of the machine's is started for them.
  TNotificationServerStandIn server;
  ASSERT_TRUE(server.Start());
  Tray->AddTrayIcon(104, Cp1251("Модем отключен."));
  const QString item = Registered();
  ASSERT_FALSE(item.isEmpty());
  EXPECT_EQ(ItemProperty(item, "Menu").value<QDBusObjectPath>().path(), QStringLiteral("/MenuBar"));
  EXPECT_FALSE(ItemProperty(item, "ItemIsMenu").toBool());
  EXPECT_EQ(ItemProperty(item, "Category").toString(), QStringLiteral("Communications"));

  struct Case {
    int icon;
    const char* tip;
    bool balloon;
  };
  const Case cases[] = {
      {106, "Модем подключен", false},
      {105, "Имеются непрочитанные сообщения", true},
      {104, "Модем отключен", false},
  };
  for (const Case& c : cases) {
    Tray->SetTrayIcon(c.icon, Cp1251(c.tip));
    // Only the case for icon 105 shows a balloon, which is why the server must end with exactly
    // one Notify.
    if (c.balloon) Tray->ShowTrayBalloon(Cp1251("Orvex монитор"), Cp1251(c.tip), 0, TTrayIcon::kBalloonWarning);
    // The expected pixmaps come from the same PixmapsOf conversion, so this checks that the
    // property serves exactly what that conversion produced, size by size.
    const TIconPixmapList expected = TStatusNotifierItem::PixmapsOf(TTrayIcon::IconImage(c.icon));
    const TIconPixmapList served = Demarshalled<TIconPixmapList>(ItemProperty(item, "IconPixmap"));
    ASSERT_EQ(served.size(), expected.size()) << c.icon;
    for (qsizetype i = 0; i < served.size(); ++i) {
      EXPECT_EQ(served[i].Width, expected[i].Width) << c.icon;
      EXPECT_EQ(served[i].Pixels, expected[i].Pixels) << c.icon << " at " << served[i].Width << " px";
    }
    // The tip is given through Cp1251 and must come back as the same Unicode text as the UTF-8
    // literal.
    EXPECT_EQ(Demarshalled<TToolTip>(ItemProperty(item, "ToolTip")).Title, QString::fromUtf8(c.tip)) << c.icon;
    EXPECT_EQ(ItemProperty(item, "Status").toString(), QStringLiteral("Active")) << c.icon;
    // None of the three icon changes may set an attention icon or a named icon.
    EXPECT_TRUE(ItemProperty(item, "AttentionIconName").toString().isEmpty()) << c.icon;
    EXPECT_TRUE(Demarshalled<TIconPixmapList>(ItemProperty(item, "AttentionIconPixmap")).isEmpty()) << c.icon;
    EXPECT_TRUE(ItemProperty(item, "IconName").toString().isEmpty()) << c.icon;
  }
  EXPECT_EQ(server.Notifies.size(), 1u);
  // The pictures are ARGB in network byte order: the grey telephone's first opaque pixel reads
  // as grey, not as a colour made of swapped bytes.
  const TIconPixmapList pixmaps = TStatusNotifierItem::PixmapsOf(TTrayIcon::IconImage(106));
  ASSERT_FALSE(pixmaps.isEmpty());
  // Rendered at the first pixmap's width and converted to ARGB32, so pixel() yields plain ARGB to
  // compare with the served bytes.
  const QImage image = TTrayIcon::IconImage(106).pixmap(pixmaps.front().Width).toImage().convertToFormat(QImage::Format_ARGB32);
  const auto* bytes = reinterpret_cast<const uchar*>(pixmaps.front().Pixels.constData());
  const QRgb pixel = image.pixel(image.width() / 2, image.height() / 2);
  // Byte offset of the centre pixel, four bytes each; for a 16×16 image, (8·16+8)·4 = 544. Alpha
  // must be the first of those bytes, then red, green, blue.
  const qsizetype at = (static_cast<qsizetype>(image.height() / 2) * image.width() + image.width() / 2) * 4;
  EXPECT_EQ(bytes[at], qAlpha(pixel));
  EXPECT_EQ(bytes[at + 1], qRed(pixel));
  EXPECT_EQ(bytes[at + 2], qGreen(pixel));
  EXPECT_EQ(bytes[at + 3], qBlue(pixel));
}

TEST_F(StatusNotifierItemTest, PanelReadsTheMenuAndItsClicksTriggerTheEnabledItems) {
  ASSERT_TRUE(Watcher.Start());
  Tray->AddTrayIcon(104, "tip");
  const QString item = Registered();
  ASSERT_FALSE(item.isEmpty());
  const QString menuPath = QStringLiteral("/MenuBar");
  const QString menu = QStringLiteral("com.canonical.dbusmenu");
  // Parent 0, depth -1 and an empty property list ask for the whole tree with every property; the
  // reply is (revision, layout), hence two arguments.
  const QDBusMessage layoutReply = Call(item, menuPath, menu, QStringLiteral("GetLayout"), {0, -1, QStringList()});
  ASSERT_EQ(layoutReply.arguments().size(), 2);
  const TDBusMenuLayoutItem layout = Demarshalled<TDBusMenuLayoutItem>(layoutReply.arguments().at(1));
  struct Case {
    const char* label;  // empty for the separator
    bool enabled;
    int toggleState;  // -1: no check mark
  };
  const Case cases[] = {
      {"Открыть модем", true, -1},
      {"Закрыть модем", false, -1},
      {"", true, -1},
      {"Всплывающие сообщения", true, 1},
  };
  ASSERT_EQ(layout.Children.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const QVariantMap& properties = layout.Children[static_cast<qsizetype>(i)].Properties;
    // The separator has no label, so it is identified by its "type" property instead.
    const QString kind = *cases[i].label ? properties.value("label").toString() : properties.value("type").toString();
    EXPECT_EQ(kind, *cases[i].label ? QString::fromUtf8(cases[i].label) : QStringLiteral("separator")) << i;
    EXPECT_EQ(properties.value("enabled").toBool(), cases[i].enabled) << i;
    // An entry without toggle-state maps to -1, matching the cases that have no check mark.
    EXPECT_EQ(properties.contains("toggle-state") ? properties.value("toggle-state").toInt() : -1, cases[i].toggleState) << i;
  }

  // A click on each item, alone and as a group as GTK's panels send them: only the enabled
  // ones run.
  const int openId = layout.Children[0].Id, closeId = layout.Children[1].Id;
  for (int id : {openId, closeId})
    Call(item, menuPath, menu, QStringLiteral("Event"), {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
  // Id 99 is not in the menu; EventGroup reports the ids it could not find, which is why the reply
  // is {99}.
  const TDBusMenuEventList group{{openId, QStringLiteral("clicked"), QDBusVariant(0), 0},
                                 {closeId, QStringLiteral("clicked"), QDBusVariant(0), 0},
                                 {99, QStringLiteral("clicked"), QDBusVariant(0), 0}};
  const QDBusMessage groupReply =
      Call(item, menuPath, menu, QStringLiteral("EventGroup"), {QVariant::fromValue(group)});
  ASSERT_EQ(groupReply.type(), QDBusMessage::ReplyMessage) << groupReply.errorMessage().toStdString();
  EXPECT_EQ(Demarshalled<QList<int>>(groupReply.arguments().value(0)), QList<int>{99});  // the unknown id
  // The open entry is clicked once alone and once in the group, so two triggers are expected; the
  // extra 200 ms lets any late trigger of the disabled entry show up in Closes.
  SpinUntil([&] { return Opens > 1; }, kPatienceMs);
  SpinUntil([] { return false; }, 200);
  EXPECT_EQ(Opens, 2);
  EXPECT_EQ(Closes, 0);

  // A change of an item tells the panel that the layout changed.
  const uint revision = Call(item, menuPath, menu, QStringLiteral("GetLayout"), {0, 0, QStringList()}).arguments().value(0).toUInt();
  // Enabling an entry changes its properties, so the revision must rise and the new layout must
  // show it enabled.
  CloseModem->setEnabled(true);
  const QDBusMessage after = Call(item, menuPath, menu, QStringLiteral("GetLayout"), {0, -1, QStringList()});
  EXPECT_GT(after.arguments().value(0).toUInt(), revision);
  EXPECT_TRUE(Demarshalled<TDBusMenuLayoutItem>(after.arguments().at(1)).Children[1].Properties.value("enabled").toBool());
}

// "&" marks a mnemonic and becomes "_", a literal "_" is doubled, "&&" collapses to "&", and a
// trailing "&" with nothing after it stays as it is.
TEST(DBusMenuLabel, MnemonicsAndUnderscoresAreWrittenTheProtocolsWay) {
  struct Case {
    const char* menuText;
    const char* label;
  };
  const Case cases[] = {
      {"Выход", "Выход"}, {"&Open", "_Open"}, {"a_b", "a__b"}, {"R&&D", "R&D"}, {"end&", "end&"},
  };
  for (const Case& c : cases) EXPECT_EQ(TDBusMenu::Label(QString::fromUtf8(c.menuText)), QString::fromUtf8(c.label)) << c.menuText;
}
