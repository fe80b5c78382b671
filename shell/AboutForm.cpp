/*
 * Builds the About window from the generated form, with a fixed size, a bold version line and the
 * version text. It centres the window on the primary screen before showing it and hands it to
 * TKeepOnScreen. The web and mail labels get the link colour, a pointing-hand cursor and this
 * window as their event filter. The filter recolours and underlines a label while the pointer is
 * on it, and opens its target on a left-button release inside it. The OK button and the Return,
 * Enter and Escape shortcuts all close the window, which then deletes itself.
 */
#include "shell/AboutForm.h"

#include "ui_AboutForm.h"

#include "shell/OrvexMonitorForm.h"
#include "seam/KeepOnScreen.h"
#include "seam/WindowFont.h"

#include <QDesktopServices>
#include <QEvent>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QUrl>

// Addresses under a domain reserved for examples: the maker's own are not known here.
const char* const TAboutForm::kCopyRight = "Copyright © 2026 Orvex";
const char* const TAboutForm::kWebAddress = "www.orvex.example";
const char* const TAboutForm::kMailAddress = "info@orvex.example";

namespace {

// Hover colour of a link label; on leave the palette's Link colour comes back, so the two handlers
// must stay paired.
const QColor kHoverColor(0x00, 0x00, 0xFF);

// Size in pixels rather than points, so the product name keeps the same pixel height as the
// fixed-size form around it.
QFont PixelFont(const char* family, int pixels, QFont::StyleHint hint) {
  QFont font(family);
  font.setStyleHint(hint);  // the desktop's font of that kind where the family is absent
  font.setPixelSize(pixels);
  return font;
}

// Goes through the label's palette, since the link colour is set and reset as WindowText.
void SetTextColour(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

void SetUnderline(QLabel* label, bool underline) {
  QFont font = label->font();
  font.setUnderline(underline);
  label->setFont(font);
}

}  // namespace

// For example 1, 2 and 30 give "1.2.30".
std::string FormatVersionText(uint32_t major, uint32_t minor, uint32_t release) {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(release);
}

// For an address and the version "1.2.30", the subject ends in "v1.2.30", quoted; the address
// comes first as given.
QString MailLinkText(const QString& address, const std::string& versionText) {
  return QString::fromUtf8("mailto:%1?subject=\"Orvex - Монитор v%2\"")
      .arg(address, QString::fromStdString(versionText));
}

TAboutForm::TAboutForm(QWidget* parent)
    : QWidget(parent, Qt::Dialog), Form(std::make_unique<Ui::AboutForm>()) {
  Form->setupUi(this);
  setFont(WindowFont());
  // The labels resized below stay inside this size; the window itself never grows to fit them.
  setFixedSize(size());  // as laid out in the form file
  setAttribute(Qt::WA_DeleteOnClose);
  // Centred on the screen, placed before it is shown as the other windows are: the window
  // manager then frames it around that place.
  if (QScreen* desktop = QGuiApplication::primaryScreen()) move(desktop->availableGeometry().center() - rect().center());
  // Becomes the window's child, so it is freed with the window.
  new TKeepOnScreen(*this);

  Form->Panel1->setBackgroundRole(QPalette::Base);
  Form->ProductNameLabel->setFont(PixelFont("Impact", 29, QFont::SansSerif));
  for (QLabel* label : {Form->VersionNumberLabel, Form->VersionLabel}) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }

  // Kept in a member because the mail link builds its subject from it on each click.
  VersionText = FormatVersionText(VersionMajor, VersionMinor, VersionRelease);
  Form->VersionLabel->setText(QString::fromUtf8("Версия %1").arg(QString::fromStdString(VersionText)));

  Form->CopyRightLabel->setText(QString::fromUtf8(kCopyRight));
  Form->QuenzolLabel->setText(QString::fromUtf8(kWebAddress));
  Form->EM1Label->setText(QString::fromUtf8(kMailAddress));
  for (QLabel* label : {Form->QuenzolLabel, Form->EM1Label}) {
    // Without this the label would keep its designed width, and a click on the empty part would
    // count as a click on the link.
    label->adjustSize();  // the pointer counts as on the link over its text only
    label->setCursor(Qt::PointingHandCursor);
    SetTextColour(label, palette().color(QPalette::Link));
    label->installEventFilter(this);
  }
  Form->Label2->adjustSize();
  // Places the mail link 4 pixels after Label2's text, now that Label2 is as wide as its text.
  Form->EM1Label->move(Form->Label2->geometry().right() + 4, Form->EM1Label->y());

  connect(Form->OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  // The OK button is the default and the cancel button alike.
  for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
    connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this, [this] { OKButtonClick(); });
}

TAboutForm::~TAboutForm() = default;

// Only the two link labels are handled; every other event goes on to QWidget.
bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
  auto* label = qobject_cast<QLabel*>(watched);
  if (label && (label == Form->QuenzolLabel || label == Form->EM1Label)) {
    switch (event->type()) {
      case QEvent::Enter:
        QuenzolLabelMouseEnter(label);
        break;
      case QEvent::Leave:
        QuenzolLabelMouseLeave(label);
        break;
      case QEvent::MouseButtonRelease:
        // A press on the link followed by a release off it opens nothing, because the position
        // must lie within the label's own rectangle.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            label->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
          if (label == Form->QuenzolLabel)
            QuenzolLabelClick();
          else
            EM1LabelClick();
          // Consumed, so the label does not handle the click as well.
          return true;
        }
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TAboutForm::QuenzolLabelMouseEnter(QLabel* label) {
  SetTextColour(label, kHoverColor);
  SetUnderline(label, true);
}

void TAboutForm::QuenzolLabelMouseLeave(QLabel* label) {
  SetTextColour(label, palette().color(QPalette::Link));
  SetUnderline(label, false);
}

void TAboutForm::QuenzolLabelClick() {
  // A caption written "www..." opens as a web address.
  QDesktopServices::openUrl(QUrl::fromUserInput(Form->QuenzolLabel->text()));
}

void TAboutForm::EM1LabelClick() {
  // The address comes from the label's text, so the address shown is the one written to.
  QDesktopServices::openUrl(QUrl(MailLinkText(Form->EM1Label->text(), VersionText)));
}

// With WA_DeleteOnClose set in the constructor, closing also frees the window.
void TAboutForm::OKButtonClick() { close(); }
