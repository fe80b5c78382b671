/*
 * A tool window for the modem link settings: USB terminal or serial port, the port or terminal
 * chosen, SIM PIN, auto-connect and PIN check. The window reads the stored link settings into
 * Fields when it is built. Each opening refills both device lists from the monitor and selects the
 * stored port or terminal. Toggling a radio button enables its list, refills it and selects in it.
 * On a close after OK, ApplyConfigControls compares the controls with Fields, and only the
 * settings that changed are saved. The user may then be asked to reopen the modem, and the
 * reconnect timer is brought in line. Cancel or closing the window saves nothing.
 */
#include "shell/ConfigForm.h"

#include "ui_ConfigForm.h"

#include "common/Text.h"
#include "shell/Settings.h"
#include "seam/KeepOnScreen.h"
#include "seam/WindowFont.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QMessageBox>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QStyledItemDelegate>

namespace {

const char* const kCaption = "Orvex монитор";
const char* const kNoTerminalText = "Не обнаружено ни одного совместимого устройства!";
const char* const kReopenText =
    "Внимание!\r\nМодем в данный момент используется.\r\nВы хотите отключить модем и подключить с новыми "
    "настройками?";

// Only the upper bound goes into the validator, so a shorter PIN, an empty one included, is
// accepted while typing and when saved.
constexpr int kMaxPinDigits = 8;

// The status of a port item's entry, kept in the item for its drawing.
constexpr int kStatusRole = Qt::UserRole;
// Grey for absent ports; cbComPortDrawItem applies it only to rows that are not selected, so a
// selected row keeps the highlight's text colour.
const QColor kAbsentColor(0x80, 0x80, 0x80);

// Draws the port items as their entries' status says.
class TComPortDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

protected:
  // FillComPortList keeps the status as a QString under kStatusRole; it is converted back to code
  // page 1251 for cbComPortDrawItem.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    TConfigForm::cbComPortDrawItem(*option, Cp1251FromQString(index.data(kStatusRole).toString()));
  }
};

}  // namespace

TConfigForm::TConfigForm(TMonitorServices& monitor, QWidget* parent)
    : QWidget(parent, Qt::Tool), Monitor(monitor), Form(std::make_unique<Ui::ConfigForm>()) {
  Form->setupUi(this);
  setFont(WindowFont());
  setFixedSize(size());  // as laid out in the form file
  // A fixed place set before showing; TKeepOnScreen pulls the window back in when that place lies
  // beyond a smaller screen.
  move(850, 210);
  new TKeepOnScreen(*this);
  setAttribute(Qt::WA_DeleteOnClose);
  Form->cbComPort->setItemDelegate(new TComPortDelegate(Form->cbComPort));
  // A SIM PIN is 4 to 8 digits: typed and pasted text keeps to digits, at most 8. A stored
  // PIN is shown as the file holds it, so that confirming without an edit changes nothing.
  Form->edPinCode->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(kMaxPinDigits)), Form->edPinCode));

  // Read once per window; since the window deletes itself on close, every new window reads the
  // settings afresh.
  Fields = Monitor.Settings().ReadLinkSettings();

  // Ticking a radio button or the PIN box, by the user or by the window, runs its handler.
  connect(Form->rbUsbTerminal, &QRadioButton::toggled, this, [this](bool on) {
    // An exclusive pair emits toggled for both buttons, so filtering on `on` runs only the handler
    // of the button becoming checked.
    if (on) rbUsbTerminalClick();
  });
  connect(Form->rbComPort, &QRadioButton::toggled, this, [this](bool on) {
    if (on) rbComPortClick();
  });
  // toggled is emitted only on a change, so FormShow setting the box to its current state leaves
  // the PIN box's enabling as it was.
  connect(Form->cbNotCheckPin, &QCheckBox::toggled, this, [this] { cbNotCheckPinClick(); });
  connect(Form->btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(Form->btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

TConfigForm::~TConfigForm() = default;

// Static so the delegate can call it; present ports keep the style the delegate already gave them.
void TConfigForm::cbComPortDrawItem(QStyleOptionViewItem& option, const std::string& status) {
  if (!IsAbsentPort(status)) return;
  option.font.setItalic(true);
  option.font.setBold(false);
  option.font.setUnderline(false);
  option.font.setStrikeOut(false);
  if (!(option.state & QStyle::State_Selected)) {
    option.palette.setColor(QPalette::Text, kAbsentColor);
    option.palette.setColor(QPalette::WindowText, kAbsentColor);
  }
}

void TConfigForm::showEvent(QShowEvent* event) {
  // Once when the window opens, not when the window system shows it again.
  if (!event->spontaneous()) FormShow();
  // Base show handling runs after FormShow, so the controls are filled before the window appears.
  QWidget::showEvent(event);
}

void TConfigForm::closeEvent(QCloseEvent* event) {
  FormCloseQuery();
  // Always accepted: FormCloseQuery acts on OK but never blocks the close.
  event->accept();
}

void TConfigForm::FormShow() {
  RefreshDeviceLists();
  Form->edPinCode->setText(QStringFromCp1251(Fields.PinCode));
  Form->cbAutoConnect->setChecked(Fields.AutoConnect);
  Form->cbNotCheckPin->setChecked(!Fields.CheckPin);
}

void TConfigForm::RefreshDeviceLists() {
  // Closes an open popup so that the list is not refilled under it.
  Form->cbComPort->hidePopup();
  FillComPortList();
  FillTerminalList();
  if (OpensOnTerminal(Fields.PhonePort)) {
    // This runs rbUsbTerminalClick only when the button was not already checked; when it was,
    // nothing is emitted, and the branch below disables and selects by itself.
    Form->rbUsbTerminal->setChecked(true);
    // Its handler may have found no terminal and gone back to the serial port: the window then
    // stays on that choice rather than disabling both lists.
    if (Form->rbUsbTerminal->isChecked()) {
      Form->cbComPort->setEnabled(false);
      SelectTerminal();
    }
  } else {
    // Checking an already checked button emits nothing, so the serial list is disabled and
    // selected here rather than relying on rbComPortClick.
    Form->rbComPort->setChecked(true);
    Form->cbUsbTerminal->setEnabled(false);
    SelectComPort();
  }
}

void TConfigForm::FillComPortList() {
  QComboBox* combo = Form->cbComPort;
  combo->clear();
  PortItems = ComPortItems(TPortList(Monitor.PortSources()).GetComPortList(Fields.PhonePort), Fields.PhonePort);
  std::vector<std::string> texts;
  for (const TComItem& item : PortItems) {
    combo->addItem(QStringFromCp1251(item.Text), QStringFromCp1251(item.Entry.Status));
    texts.push_back(item.Text);
  }
  // No item is chosen until SelectComPort decides.
  combo->setCurrentIndex(-1);
  // The popup is as wide as the widest item's text plus 5 pixels; for an empty list LongestItem
  // gives a negative index and the width is left alone.
  const int longest = LongestItem(texts);
  if (longest >= 0)
    combo->view()->setMinimumWidth(combo->fontMetrics().horizontalAdvance(combo->itemText(longest)) + 5);
  // Every item shows without scrolling.
  combo->setMaxVisibleItems(combo->count());
}

void TConfigForm::FillTerminalList() {
  QComboBox* combo = Form->cbUsbTerminal;
  combo->clear();
  const std::vector<std::string> items = TerminalItems(Monitor.ListUsbTerminals());
  for (const std::string& item : items) combo->addItem(QStringFromCp1251(item));
  combo->setCurrentIndex(-1);
  // Clears the edit text left from an earlier fill; SelectTerminal may set it again.
  combo->setEditText(QString());
  // Read by rbUsbTerminalClick to refuse a switch to terminals when none is found.
  TerminalCount = static_cast<int>(items.size());
  combo->setMaxVisibleItems(combo->count());
}

void TConfigForm::SelectTerminal() {
  std::vector<std::string> items;
  for (int index = 0; index < Form->cbUsbTerminal->count(); ++index)
    items.push_back(Cp1251FromQString(Form->cbUsbTerminal->itemText(index)));
  const int found = TerminalSelection(items, Fields.PhoneDesc);
  // A stored terminal that is not listed is still shown as text, so confirming without a change
  // keeps it.
  if (found >= 0) {
    Form->cbUsbTerminal->setCurrentIndex(found);
  } else {
    Form->cbUsbTerminal->setCurrentIndex(-1);
    Form->cbUsbTerminal->setEditText(QStringFromCp1251(Fields.PhoneDesc));
  }
}

void TConfigForm::SelectComPort() {
  const int found = ComPortSelection(PortItems, Fields.PhonePort);
  if (found >= 0)
    Form->cbComPort->setCurrentIndex(found);
  else if (Fields.PhonePort != kTerminalPort)
    Form->cbComPort->setCurrentText(QStringFromCp1251(Fields.PhonePort));
}

void TConfigForm::rbUsbTerminalClick() {
  Form->cbComPort->setEnabled(false);
  Form->cbUsbTerminal->setEnabled(true);
  FillTerminalList();
  // The refusal applies only when switching from a serial port; when the stored choice is already
  // a terminal, an empty list is kept and the stored description shown.
  if (Fields.PhonePort != kTerminalPort && TerminalCount == 0) {
    QMessageBox::critical(this, QString::fromUtf8(kCaption), QString::fromUtf8(kNoTerminalText));
    // Emits toggled, which runs rbComPortClick and enables the serial list again.
    Form->rbComPort->setChecked(true);
    return;
  }
  SelectTerminal();
}

void TConfigForm::rbComPortClick() {
  Form->cbUsbTerminal->setEnabled(false);
  Form->cbComPort->setEnabled(true);
  FillComPortList();
  SelectComPort();
}

void TConfigForm::cbNotCheckPinClick() { Form->edPinCode->setEnabled(!Form->cbNotCheckPin->isChecked()); }

void TConfigForm::btnOkClick() {
  // Read by FormCloseQuery, which the close below runs.
  ModalResult = TModalResult::Ok;
  close();
}

void TConfigForm::btnCancelClick() {
  ModalResult = TModalResult::Cancel;
  close();
}

// A copy of every control's state, with its texts converted to code page 1251, as
// ApplyConfigControls compares them.
TConfigControls TConfigForm::Controls() const {
  TConfigControls controls;
  controls.UsbTerminal = Form->rbUsbTerminal->isChecked();
  controls.UsbTerminalText = Cp1251FromQString(Form->cbUsbTerminal->currentText());
  controls.ComPortText = Cp1251FromQString(Form->cbComPort->currentText());
  controls.PinCodeText = Cp1251FromQString(Form->edPinCode->text());
  controls.AutoConnect = Form->cbAutoConnect->isChecked();
  controls.NotCheckPin = Form->cbNotCheckPin->isChecked();
  return controls;
}

void TConfigForm::FormCloseQuery() {
  // Closing is always allowed; only "ОК" changes anything.
  if (ModalResult != TModalResult::Ok) return;
  const TConfigControls controls = Controls();
  const TConfigChanges changes = ApplyConfigControls(Fields, controls);
  // With nothing changed, nothing is saved, no reopen question is asked and the reconnect timer is
  // left untouched.
  if (!changes.Any()) return;

  TWindowSettings& settings = Monitor.Settings();
  // The port and description saved are taken from Fields after ApplyConfigControls has run on it;
  // the other settings are taken from the controls.
  if (changes.PortChanged) settings.SavePortSettings(Fields.PhonePort, Fields.PhoneDesc);
  if (changes.SavesPin(controls)) settings.SavePinCode(controls.PinCodeText);
  if (changes.AutoConnectChanged) settings.SaveAutoConnect(controls.AutoConnect);
  if (changes.CheckPinChanged) settings.SaveCheckPin(!controls.NotCheckPin);

  // The question is asked only when a link setting changed and the modem is open now.
  if (changes.AffectsLink() && Monitor.IsModemOpen()) {
    const auto answer = QMessageBox::warning(this, QString::fromUtf8(kCaption), QString::fromUtf8(kReopenText),
                                             QMessageBox::Yes | QMessageBox::No);
    // The reopen reloads the settings just written.
    if (answer == QMessageBox::Yes) Monitor.ReopenModem();
  }
  const bool running = Monitor.ReconnectEnabled();
  // The modem's state is asked for again here, since a reopen above may have changed it.
  const bool reconnect = ReconnectAfterChange(controls.AutoConnect, Monitor.IsModemOpen(), running);
  // A running timer is left running, not restarted.
  if (reconnect != running) Monitor.SetReconnectEnabled(reconnect);
}
