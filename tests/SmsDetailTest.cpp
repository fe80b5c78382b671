// The message detail: the exact lines (label and highlighted value) of each reply kind, of
// each parameter answer shape and of the outgoing entries; the device text decoding; the UTC
// offset; the pane text with its highlighted ranges.

#include "viewer/SmsDetail.h"

#include "common/Text.h"
#include "gsm/ParamReply.h"
#include "support/LocaleRuns.h"

#include <gtest/gtest.h>


#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using TLines = std::vector<TDetailLine>;

// Builds expected texts from UTF-8 literals. The helpers below make a TDetailLine from a label and
// a value. The pane highlights only the value, as the span test at the end shows.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }
TDetailLine L(const char* label, const QString& value) { return {U(label), value}; }
TDetailLine L(const char* label, const char* value) { return {U(label), U(value)}; }
// Plain puts its text in the label, so nothing on the line is highlighted. Whole puts it in the
// value with an empty label, so the whole line is highlighted.
TDetailLine Plain(const char* text) { return {U(text), QString()}; }
TDetailLine Whole(const QString& value) { return {QString(), value}; }
TDetailLine Whole(const char* value) { return {QString(), U(value)}; }

// The pane speaks Russian whatever the locale it runs in: month names in the genitive after
// the day, and a point in every number.
QString Date(int day, const char* clock) { return QString::number(day) + U(" марта 2024, ") + U(clock); }
// 554512340 / 373756780: 55°45.1234' N, 37°37.5678' E.
QString Moscow(const char* separator = " ") {
  // Expected text for kLat and kLon. Degrees are the value divided by 10^7, and the remainder
  // divided by 10^5 gives the minutes: 554512340 gives 55, and 4512340 / 100000 = 45.1234. The
  // separator sits between degrees and minutes, and the hemisphere letter follows the minutes.
  return "55" + U(separator) + U("45.1234") + "N 37" + U(separator) + U("37.5678") + "E";
}
// Signed fixed-point coordinates shared by the position cases. Positive values give N and E,
// negative ones give S and W.
constexpr int32_t kLat = 554512340, kLon = 373756780;
// Functions, not constants: the date unit's own constants may not be set up yet while this
// file's statics are.
TDateTime Fix() { return EncodeDateTime(2024, 3, 5, 14, 15, 30, 0); }
// With the offset of 3 that the main test passes, this time passes midnight and shows as 01:40 on
// the 6th.
TDateTime LateFix() { return EncodeDateTime(2024, 3, 5, 22, 40, 0, 0); }

// Builds a parsed incoming record of the given kind whose payload is a T filled by the callback.
// The device number is fixed at 12345, the name is stored in code page 1251, and the channel picks
// the GPRS line: the cases expect none for 0, the present text for 1 and the unavailable text for
// 2.
template <typename T>
TSmsInfo Record(uint8_t kind, std::function<void(T&)> fill, std::string name = "", uint8_t channel = 0) {
  TSmsInfo info;
  info.Kind = kind;
  info.DeviceNumber = 12345;
  info.DeviceName = Cp1251(name);
  info.Channel = channel;
  auto payload = std::make_unique<T>();
  fill(*payload);
  info.Payload = std::move(payload);
  return info;
}
// Builds a record with no payload, so the detail falls back to the record text, even for a kind
// that normally has a payload. The text is kept raw, so the detail's own decoding is what gets
// checked.
TSmsInfo Bare(uint8_t kind, std::string name = "", std::string text = "") {
  TSmsInfo info;
  info.Kind = kind;
  info.DeviceName = Cp1251(name);
  info.Text = text;
  return info;
}

// Base fix for the position cases: time 14:15:30, speed 10, course 270.3 and valid coordinates.
// Each case changes only the fields it tests.
void FillGet(TSmsGet& get) {
  get.FixTime = Fix();
  get.Speed = 10;
  get.Course = 270.3f;
  get.Latitude = kLat;
  get.Longitude = kLon;
  get.Valid = 1;
}

// Expected lines for a Get reply: the type first, the name only when asked for, then position,
// speed, course with one decimal, fix time, and validity. Speed is expected at 1.8 times the
// stored value (10 gives 18.00), and the fix time is moved by the offset of 3. A GPRS line is
// added only for a non-empty text, which matches channel 0 having none.
TLines GetLines(const QString& gprs, bool withName) {
  TLines lines = {L("Тип: ", "ответ на запрос координат")};
  if (withName) lines.push_back(L("Имя устройства: ", "Газель"));
  TLines rest = {L("Положение: ", Moscow()), L("Скорость движения: ", "18.00 км/час"),
                 L("Направление движения: ", "270.3°."), L("Время координат: ", Date(5, "17:15:30")),
                 L("Координаты: ", "верные")};
  lines.insert(lines.end(), rest.begin(), rest.end());
  if (!gprs.isEmpty()) lines.push_back(L("GPRS: ", gprs));
  return lines;
}

// The five lines for one input in the part-2 settings: the numbered header, mode, level and the
// two send flags. The SMS phone line is appended separately, only where the case expects it.
TLines InputLines(int i, const char* mode, const char* level, const char* gprs, const char* sms) {
  return {L("Цифровой вход ", QString::number(i)), L("Режим работы входа: ", mode),
          L("Уровень входа для отправки: ", level), L("Отправлять по GPRS: ", gprs), L("Отправлять по СМС: ", sms)};
}

// Joins line groups in order, so the part-2 expectation can mix fixed lines with the per-input
// groups.
TLines Concat(std::initializer_list<TLines> parts) {
  TLines all;
  for (const TLines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// One table row: a trace name, a maker, the expected lines and the expected Export flag. Make
// builds the record only when the case runs, because Record moves a std::unique_ptr payload into
// it.
struct Case {
  const char* Name;
  std::function<TSmsInfo()> Make;
  TLines Lines;
  // True only for the Get, Alarm, IOPoint and parameter-point cases, including those whose
  // coordinates are zero or invalid. Every other case expects false, including a Get kind without
  // a payload.
  bool Export;
};

// Parameter answers use kinds from 128 up and expect the caption ParamCaption(kind − 128), so 146
// gives 18 and 165 gives 37. They put the name line before the type line, unlike the replies.
// Their 16-bit numbers read unsigned: −25536 shows as 40000 (65536 − 25536) and −1 as 65535. Pulse
// output 0x1FFFF keeps its low 16 bits, 65535. For the counters the low half picks the pair:
// 0x10002 gives 3 and 4, and 0x20001 gives 1 and 2.
std::vector<Case> Cases() {
  // Expected action list when every entry action is set: each item is indented by five spaces and
  // ended by a newline.
  const QString kAllEntry = U("     Выдать импульс на первом выходе\n     Выдать импульс на втором выходе\n"
                              "     Отсылать данные через GPRS\n     Отправить SMS\n");
  // Text for a point event with no action. It is indented like the items but has no trailing
  // newline.
  const QString kNone = U("     Нет действия");
  // In position replies the name line follows the type line. At channel 0 no GPRS line is written,
  // and the channel 2 case checks the name and the unavailable GPRS text together.
  return {
      {"GetChannel0NoGprsLine", [] { return Record<TSmsGet>(kKindGet, FillGet); }, GetLines("", false), true},
      {"GetChannel1", [] { return Record<TSmsGet>(kKindGet, FillGet, "", 1); }, GetLines(U("присутствует"), false),
       true},
      {"GetChannel2NameAfterType", [] { return Record<TSmsGet>(kKindGet, FillGet, "Газель", 2); },
       GetLines(U("недоступен"), true), true},
      {"GetSouthWest",
       [] {
         // Negative coordinates switch the hemisphere letters to S and W while degrees and minutes
         // keep their magnitude. Valid 0 turns the validity line to the error text, and zero speed
         // and course still print as 0.00 and 0.0.
         return Record<TSmsGet>(kKindGet, [](TSmsGet& g) {
           FillGet(g);
           g.Latitude = -334512340;
           g.Longitude = -703756780;
           g.Valid = 0;
           g.Speed = 0;
           g.Course = 0;
         });
       },
       {L("Тип: ", "ответ на запрос координат"), L("Положение: ", "33 " + U("45.1234") + "S 70 " + U("37.5678") + "W"),
        L("Скорость движения: ", "0.00 км/час"), L("Направление движения: ", "0.0°."),
        L("Время координат: ", Date(5, "17:15:30")), L("Координаты: ", "ошибочные")},
       true},
      {"Set", [] { return Record<TSmsSet>(kKindSet, [](TSmsSet& s) { s.WritePeriod = 30; s.SendPeriod = -1; }); },
       {L("Тип: ", "ответ на установку периодов записи-отправки"), L("Период записи координат: ", "30"),
        L("Период отправки данных: ", "-1")},
       false},
      {"Chg", [] { return Record<TSmsChg>(kKindChg, [](TSmsChg& c) { c.ServerIp = "10.0.0.1"; c.Port = 8080; }); },
       {L("Тип: ", "ответ на установку параметров прибора"), L("IP адрес сервера: ", "10.0.0.1"),
        L("Порт сервера: ", "8080")},
       false},
      {"UssdAnswerNotDecoded",
       [] { return Record<TSmsUssd>(kKindUssd, [](TSmsUssd& u) { u.Answer = "\x04\x1f  ok"; }, "Газель"); },
       {L("Тип: ", "запрос USSD"), L("Имя устройства: ", "Газель"), L("Ответ прибора: ", QStringFromCp1251("\x04\x1f  ok"))},
       false},
      {"SoutNotKept", [] { return Record<TSmsOutput>(kKindSout, [](TSmsOutput& o) { o.Output = 2; o.State = 1; }); },
       {L("Тип: ", "установка выхода"), L("Выход: ", "2"), L("Установлено состояние: ", "1"),
        L("После перезагрузки прибора состояние: ", "не сохраняется")},
       false},
      {"MoutKept", [] { return Record<TSmsOutput>(kKindMout, [](TSmsOutput& o) { o.Output = 1; o.State = 0; }); },
       {L("Тип: ", "установка выхода"), L("Выход: ", "1"), L("Установлено состояние: ", "0"),
        L("После перезагрузки прибора состояние: ", "сохраняется")},
       false},
      {"PulseOutputLow16Bits",
       [] { return Record<TSmsNumberedValue>(kKindPulse, [](TSmsNumberedValue& p) { p.Number = 0x1FFFF; p.Value = 5; }); },
       {L("Тип: ", "выдать импульс на выходе"), L("Выход: ", "65535"),
        L("Сгенерирован импульс длительностью ", "5 сек.")},
       false},
      {"SaniMinimum", [] { return Record<TSmsSani>(kKindSani, [](TSmsSani& s) { s.Value = 60; s.Mode = 'f'; }); },
       {L("Тип: ", "установка периода записи аналоговых данных"), L("Период записи аналоговых данных: ", "60"),
        L("способ адаптивной записи: ", "не реже периода записи")},
       false},
      {"SaniOtherModeLabelOnly", [] { return Record<TSmsSani>(kKindSani, [](TSmsSani& s) { s.Value = 5; s.Mode = 'F'; }); },
       {L("Тип: ", "установка периода записи аналоговых данных"), L("Период записи аналоговых данных: ", "5"),
        L("способ адаптивной записи: ", "")},
       false},
      {"ScountPair34",
       [] { return Record<TSmsNumberedValue>(kKindScount, [](TSmsNumberedValue& c) { c.Number = 0x10002; c.Value = 7; }); },
       {L("Тип: ", "установка периода записи показаний счетчиков"), L("Счетчики: ", "3 и 4"),
        L("Период записи показаний счетчиков: ", "7")},
       false},
      {"ScountPair12",
       [] { return Record<TSmsNumberedValue>(kKindScount, [](TSmsNumberedValue& c) { c.Number = 0x20001; c.Value = 7; }); },
       {L("Тип: ", "установка периода записи показаний счетчиков"), L("Счетчики: ", "1 и 2"),
        L("Период записи показаний счетчиков: ", "7")},
       false},
      {"AlarmByNumberTimesMove",
       [] {
         // The event time is shown on the 6th while the fix time stays on the 5th, since each is
         // shifted on its own. An input given by number writes an input-number line, and channel 1
         // adds the GPRS line.
         return Record<TSmsAlarm>(kKindAlarm, [](TSmsAlarm& a) {
           a.InputNumber = 2; a.EventTime = LateFix(); a.GpsTime = Fix(); a.Speed = 1; a.Course = 90;
           a.Latitude = kLat; a.Longitude = kLon; a.Valid = 1;
         }, "", 1);
       },
       {L("Тип: ", "сработал вход"), L("Вход: ", "2"), L("Время срабатывания: ", Date(6, "01:40:00")),
        L("Положение: ", Moscow()), L("Скорость движения: ", "1.80 км/час"), L("Направление движения: ", "90.0°."),
        L("Время координат: ", Date(5, "17:15:30")), L("Координаты: ", "верные"), L("GPRS: ", "присутствует")},
       true},
      {"AlarmByName",
       [] {
         // An input given by name writes the name line instead of the number. Coordinates left at
         // zero print as 0 0N 0 0E with the error validity text, and Export is still expected.
         return Record<TSmsAlarm>(kKindAlarm, [](TSmsAlarm& a) {
           a.InputName = Cp1251("дверь"); a.EventTime = Fix(); a.GpsTime = Fix();
         });
       },
       {L("Тип: ", "сработал вход"), L("Имя входа: ", "дверь"), L("Время срабатывания: ", Date(5, "17:15:30")),
        L("Положение: ", "0 0N 0 0E"), L("Скорость движения: ", "0.00 км/час"), L("Направление движения: ", "0.0°."),
        L("Время координат: ", Date(5, "17:15:30")), L("Координаты: ", "ошибочные")},
       true},
      {"CGetChangeDateWithoutOffset",
       [] { return Record<TSmsCGet>(kKindCGet, [](TSmsCGet& c) { c.ChangeTime = Fix(); c.Phone = "+79001112233"; }, "Газель"); },
       {L("Тип: ", "последнее изменение настроек через СМС"), L("Имя устройства: ", "Газель"),
        L("Дата изменения: ", Date(5, "14:15:30")), L("Номер телефона: ", "+79001112233")},
       false},
      {"SinWithSmsPhone",
       [] {
         // The SMS phone is listed after the send flags here, where SendSms is 1. The next case,
         // with SendSms 0, has no phone line, and its mode letter 'x' leaves the mode value empty
         // while level 0 gives the ground text.
         return Record<TSmsSin>(kKindSin, [](TSmsSin& s) {
           s.Input = 3; s.Mode = 'b'; s.Level = 1; s.SendGprs = 0; s.SendSms = 1; s.SmsPhone = "+7900";
         });
       },
       {L("Тип: ", "Ответ на настройки цифровых входов"), L("Номер входа: ", "3"),
        L("Режим работы входа: ", "накопительный счётчик"), L("Уровень входа для отправки: ", "питание (+)"),
        L("Отправлять по GPRS: ", "нет"), L("Отправлять по СМС: ", "да"), L("Номер для отправки СМС: ", "+7900")},
       false},
      {"SinWithoutSms",
       [] { return Record<TSmsSin>(kKindSin, [](TSmsSin& s) { s.Input = 1; s.Mode = 'x'; s.SendGprs = 1; }); },
       {L("Тип: ", "Ответ на настройки цифровых входов"), L("Номер входа: ", "1"), L("Режим работы входа: ", ""),
        L("Уровень входа для отправки: ", "масса (-)"), L("Отправлять по GPRS: ", "да"), L("Отправлять по СМС: ", "нет")},
       false},
      {"Sain",
       [] {
         // Mode letters are matched as given, case included. Here 'v' gives the "не чаще" text. In
         // the Sani cases 'f' gives "не реже" and 'F' an empty value, and in the parameter cases
         // 'n' and 'N' give different write modes. Each analog input gets its own four-line block.
         return Record<TSmsSain>(kKindSain, [](TSmsSain& s) {
           s.Aper = 10; s.Amod = 'v'; s.Ad1 = 'a'; s.Alv1 = 5; s.Us1 = 6; s.Ad2 = 'd'; s.Alv2 = 7; s.Us2 = 8;
         });
       },
       {L("Тип: ", "Настройки аналоговых входов"), L("Период записи аналоговых данных: ", "10"),
        L("способ адаптивной записи: ", "не чаще периода записи"), L("Номер входа: ", "1"),
        L("Режим работы входа: ", "аналоговый вход"), L("Интервал изменения состояния входа: ", "5"),
        L("Период усреднения показаний: ", "6"), L("Номер входа: ", "2"),
        L("Режим работы входа: ", "аналоговый + цифровой вход"), L("Интервал изменения состояния входа: ", "7"),
        L("Период усреднения показаний: ", "8")},
       false},
      {"PointCleared", [] { return Record<TSmsPointCleared>(kKindPcl, [](TSmsPointCleared& p) { p.Point = 4; }); },
       {L("Тип: ", "Стирание контрольной точки"), Whole("Контрольная точка № 4 удалена")}, false},
      {"Smode", [] { return Record<TSmsSmode>(kKindSmode, [](TSmsSmode& s) { s.M = 1; s.O = 1; s.W = 0; }); },
       {L("Тип: ", "Установка расширенных параметров"), L("Статический режим: ", "выключен"),
        L("Расширенный тип записи: ", "включен")},
       false},
      {"Telup", [] { return Record<TSmsTeleup>(kKindTelup, [](TSmsTeleup& t) { t.Index = 2; t.Phone = "+7911"; }); },
       {L("Тип: ", "Установлен телефон автоподнятия трубки"), L("Номер ячейки: ", "2"), L("Номер телефона: ", "+7911")},
       false},
      {"ApnUnsetUserAndPassword",
       [] { return Record<TSmsApn>(kKindApn, [](TSmsApn& a) { a.Apn = "internet"; }); },
       {L("Тип: ", "Настройки точки доступа"), L("APN: ", "internet"), L("пользователь (user): ", "не установлен"),
        L("пароль (password): ", "не установлен")},
       false},
      {"ResetWithName", [] { return Bare(kKindReset, "Газель"); },
       {L("Тип: ", "Прибор перезагружен"), L("Имя устройства: ", "Газель")}, false},
      {"Gconf1",
       [] {
         // An unset password still gets its line, with the "не установлен" text. The write mode
         // and the static and extended flags are shown as words, not numbers.
         return Record<TSmsGconf1>(kKindGconf1, [](TSmsGconf1& c) {
           c.Apn = "apn"; c.User = "u"; c.ServerIp = "1.2.3.4"; c.Port = 40000; c.WritePeriod = 15;
           c.WriteMode = 'a'; c.SendPeriod = 99; c.M = 0; c.O = 1; c.W = 1;
         });
       },
       {L("Тип: ", "настройки прибора часть 1"), L("Точка доступа (APN): ", "apn"), L("пользователь (user): ", "u"),
        L("пароль (password): ", "не установлен"), L("IP адрес сервера: ", "1.2.3.4"), L("Порт сервера: ", "40000"),
        L("Период записи (интервал записи): ", "15"), L("Режим записи: ", "адаптивная запись"),
        L("Статический режим: ", "включен"), L("Расширенный тип записи: ", "выключен")},
       false},
      {"Gconf2Code0x66AndOthers",
       [] {
         // An empty second phone still gets a line, with an empty value. Each of the four inputs
         // gets the five InputLines rows decoded from its flag code. A phone line follows only the
         // inputs whose expected SMS flag is on, so input 1 has none.
         return Record<TSmsGconf2>(kKindGconf2, [](TSmsGconf2& c) {
           c.Telup1 = "+71"; c.Telup2 = ""; c.Akn = "+73"; c.Ro = 'y'; c.Count12 = 10; c.Count34 = 20;
           c.Inputs[0] = {0x66, "+7a"};
           c.Inputs[1] = {0x41, "+7b"};
           c.Inputs[2] = {0x20, "+7c"};
           c.Inputs[3] = {0x04, "+7d"};
         });
       },
       Concat({{L("Тип: ", "настройки прибора часть 2"), L("Телефон для автоподнятия трубки 1: ", "+71"),
                L("Телефон для автоподнятия трубки 2: ", ""), L("Телефон уведомления о разряде батареи: ", "+73"),
                L("Индикация звонка на выходе прибора: ", "включена"),
                L("Период записи показаний счётчиков 1 и 2: ", "10"),
                L("Период записи показаний счётчиков 3 и 4: ", "20"), Plain("Настройки цифровых входов.")},
               InputLines(1, "обычный вход", "масса (-)", "нет", "нет"),
               InputLines(2, "накопительный счётчик", "питание (+)", "да", "да"),
               {L("Номер для отправки СМС: ", "+7b")},
               InputLines(3, "периодический счётчик", "масса (-)", "да", "да"),
               {L("Номер для отправки СМС: ", "+7c")},
               InputLines(4, "периодический счётчик", "масса (-)", "нет", "да"),
               {L("Номер для отправки СМС: ", "+7d")}}),
       false},
      {"Gconf4EntryAllOnExitAllOff",
       [] {
         // Each of the three control points writes its number, position, radius and its entry and
         // exit action lists. A list with no action shows kNone, and the point left at zero still
         // prints a zero position and radius.
         return Record<TSmsGconf4>(kKindGconf4, [](TSmsGconf4& c) {
           c.Points[0] = {kLat, kLon, 100, 0xB8};
           c.Points[1] = {0, 0, 0, 0x41 | 0x80 | 0x20};
           c.Points[2] = {0, 0, 5, 0xFF};
         });
       },
       {L("Тип: ", "настройки контрольных точек"),
        L("Контрольная точка (КТ) ", "1"), L("Положение КТ: ", Moscow()), L("Радиус КТ: ", "100"),
        Plain("При входе в контрольную точку: "), Whole(kAllEntry), Plain("При выходе из контрольной точки: "),
        Whole(kNone),
        L("Контрольная точка (КТ) ", "2"), L("Положение КТ: ", "0 0N 0 0E"), L("Радиус КТ: ", "0"),
        Plain("При входе в контрольную точку: "),
        Whole(U("     Отсылать данные через GPRS\n     Отправить SMS\n")), Plain("При выходе из контрольной точки: "),
        Whole(U("     Выдать импульс на первом выходе\n     Отсылать данные через GPRS\n")),
        L("Контрольная точка (КТ) ", "3"), L("Положение КТ: ", "0 0N 0 0E"), L("Радиус КТ: ", "5"),
        Plain("При входе в контрольную точку: "), Whole(kNone), Plain("При выходе из контрольной точки: "),
        Whole(kNone)},
       false},
      {"Battery", [] { return Bare(kKindBattery, "Газель"); },
       {L("Тип: ", "Аккумулятор резервного питания разряжен")}, false},
      {"IOPointExitByNumber",
       [] {
         // Direction 1 makes this an exit; the next case, left at 0, is an entry. Speed 2.5 shows
         // as 4.50, and channel 2 gives the unavailable GPRS text.
         return Record<TSmsIOPoint>(kKindIOPoint, [](TSmsIOPoint& p) {
           p.PointNumber = 3; p.Direction = 1; p.Time = Fix(); p.Valid = 1; p.Latitude = kLat; p.Longitude = kLon;
           p.Speed = 2.5f; p.Course = 12.5f;
         }, "", 2);
       },
       {L("Тип: ", "Выход из контрольной точки"), L("Контрольная точка: ", "3"),
        L("Время входа (выхода): ", Date(5, "17:15:30")), L("Координаты точки: ", Moscow()),
        L("Скорость движения: ", "4.50 км/час"), L("Направление движения: ", "12.5°."), L("Координаты: ", "верные"),
        L("GPRS: ", "недоступен")},
       true},
      {"IOPointEntryByName",
       [] { return Record<TSmsIOPoint>(kKindIOPoint, [](TSmsIOPoint& p) { p.PointName = "base"; p.Time = Fix(); }); },
       {L("Тип: ", "Вход в контрольную точку"), L("Имя контрольной точки: ", "base"),
        L("Время входа (выхода): ", Date(5, "17:15:30")), L("Координаты точки: ", "0 0N 0 0E"),
        L("Скорость движения: ", "0.00 км/час"), L("Направление движения: ", "0.0°."), L("Координаты: ", "ошибочные")},
       true},
      {"BadShowsTextAsReceived", [] { return Bare(kKindBad, "", "12345 hello  world"); },
       {L("Тип: ", "Входящее сообщение."), Plain("Исходный текст:"), Whole("12345 hello  world")}, false},
      {"UnknownDecodesMarks", [] { return Bare(kKindUnknown, "", "\x04\x1f\x04\x40\x20\x20\x04\x3f"); },
       {L("Тип: ", "Входящее сообщение."), Plain("Исходный текст:"), Whole("Пр п")}, false},
      {"GaniHasNoBranch", [] { return Bare(kKindGani, "", "ani"); },
       {L("Тип: ", "Входящее сообщение."), Plain("Исходный текст:"), Whole("ani")}, false},
      {"PositionKindWithoutPayloadShowsText", [] { return Bare(kKindGet, "", "broken"); },
       {L("Тип: ", "Входящее сообщение."), Plain("Исходный текст:"), Whole("broken")}, false},
      // Parameter answers: the name line before the type line.
      {"ParamValue40000NameFirst",
       [] { return Record<TSmsParamValue>(128, [](TSmsParamValue& v) { v.Value = -25536; }, "Газель"); },
       {L("Имя устройства: ", "Газель"), L("Тип: ", QStringFromCp1251(ParamCaption(0))), L("Значение: ", "40000")},
       false},
      {"ParamMode1", [] { return Record<TSmsParamValue>(146, [](TSmsParamValue& v) { v.Value = 0; }); },
       {L("Тип: ", QStringFromCp1251(ParamCaption(18))), L("Значение: ", "включен")}, false},
      {"ParamModeWide", [] { return Record<TSmsParamValue>(147, [](TSmsParamValue& v) { v.Value = 1; }); },
       {L("Тип: ", QStringFromCp1251(ParamCaption(19))), L("Значение: ", "включена")}, false},
      {"ParamString", [] { return Record<TSmsUssd>(133, [](TSmsUssd& u) { u.Answer = "1.2.3.4"; }); },
       {L("Тип: ", QStringFromCp1251(ParamCaption(5))), L("Значение: ", "1.2.3.4")}, false},
      {"ParamModeWrTime", [] { return Record<TSmsUssd>(145, [](TSmsUssd& u) { u.Answer = "n"; }); },
       {L("Тип: ", QStringFromCp1251(ParamCaption(17))), L("Значение: ", "запись по времени")}, false},
      {"ParamModeWrCaseSensitive", [] { return Record<TSmsUssd>(145, [](TSmsUssd& u) { u.Answer = "N"; }); },
       {L("Тип: ", QStringFromCp1251(ParamCaption(17))), L("Значение: ", "адаптивная запись")}, false},
      {"ParamRingOut", [] { return Record<TSmsUssd>(149, [](TSmsUssd& u) { u.Answer = "y"; }); },
       {L("Тип: ", QStringFromCp1251(ParamCaption(21))), L("Значение: ", "подавать сигнал на выход")}, false},
      {"ParamOnlyButton", [] { return Record<TSmsUssd>(153, [](TSmsUssd& u) { u.Answer = "n"; }); },
       {L("Тип: ", QStringFromCp1251(ParamCaption(25))), L("Значение: ", "разрешить работу с другими устройствами")},
       false},
      {"ParamModeAnalog", [] { return Record<TSmsUssd>(162, [](TSmsUssd& u) { u.Answer = "f"; }); },
       {L("Тип: ", QStringFromCp1251(ParamCaption(34))), L("Значение: ", "записывать не реже периода записи")}, false},
      {"ParamPair", [] { return Record<TSmsParamPair>(142, [](TSmsParamPair& p) { p.Index = 2; p.Value = -1; }); },
       {L("Тип: ", QStringFromCp1251(ParamCaption(14))), L("Номер входа (контрольной точки): ", "2"),
        L("Значение: ", "65535")},
       false},
      {"ParamIndexedString", [] { return Record<TSmsTeleup>(137, [](TSmsTeleup& t) { t.Index = 1; t.Phone = "+7"; }); },
       {L("Тип: ", QStringFromCp1251(ParamCaption(9))), L("Номер входа (контрольной точки): ", "1"),
        L("Значение: ", "+7")},
       false},
      {"ParamModeAd", [] { return Record<TSmsTeleup>(159, [](TSmsTeleup& t) { t.Index = 1; t.Phone = "d"; }); },
       {L("Тип: ", QStringFromCp1251(ParamCaption(31))), L("Номер входа (контрольной точки): ", "1"),
        L("Значение: ", "аналоговый + цифровой")},
       false},
      {"ParamApnFull", [] { return Record<TSmsApn>(136, [](TSmsApn& a) { a.Apn = "a"; a.Password = "p"; }); },
       {L("Тип: ", QStringFromCp1251(ParamCaption(8))), L("APN: ", "a"), L("пользователь (user): ", "не установлен"),
        L("пароль (password): ", "p")},
       false},
      {"ParamInputFlagsNoPhoneLine",
       [] {
         // Parameter kind 139 has the digital-input shape but, unlike the reply to the input
         // settings, writes no phone line, even though SendSms is 1 and a phone is given.
         return Record<TSmsSin>(139, [](TSmsSin& s) { s.Input = 2; s.Mode = 'c'; s.SendSms = 1; s.SmsPhone = "+7"; });
       },
       {L("Тип: ", QStringFromCp1251(ParamCaption(11))), L("Номер входа: ", "2"),
        L("Режим работы входа: ", "периодический счётчик"), L("Уровень входа для отправки: ", "масса (-)"),
        L("Отправлять по GPRS: ", "нет"), L("Отправлять по СМС: ", "да")},
       false},
      {"ParamControlFlags",
       [] {
         // The entry and exit actions of point 2 come from the eight flags. Listed actions are
         // joined by \r\n with no trailing break, and an exit list with nothing set gives an empty
         // whole line rather than the kNone text.
         return Record<TSmsControlFlags>(140, [](TSmsControlFlags& f) {
           f.Index = 2;
           f.Flags = {true, false, true, false, false, false, true, false};
         });
       },
       {L("Тип: ", QStringFromCp1251(ParamCaption(12))), Plain("При входе в контрольную точку 2 выполнить действия:"),
        Whole("Подать импульс на выход 1\r\nПодать импульс на выход 2\r\nОтправить SMS"),
        Plain("При выходе из контрольной точки 2 выполнить действия:"), Whole("")},
       false},
      {"ParamPointExports",
       [] {
         // The point centre uses a degree sign and a space as the separator, so the expected text
         // is Moscow with that separator instead of the plain space.
         return Record<TSmsParamPoint>(141, [](TSmsParamPoint& p) { p.Index = 1; p.Latitude = kLat; p.Longitude = kLon; });
       },
       {L("Тип: ", QStringFromCp1251(ParamCaption(13))), L("Номер контрольной точки: ", "1"),
        L("Центр контрольной точки: ", Moscow("° "))},
       true},
      {"EventFormNameHasNoLines", [] { return Bare(165, "Газель"); },
       {L("Имя устройства: ", "Газель"), L("Тип: ", QStringFromCp1251(ParamCaption(37)))}, false},
  };
}

// Flattens lines into one string of [label|value] rows, so a failed comparison prints every line
// and shows whether the label or the value differs.
std::string Show(const TLines& lines) {
  std::string text;
  for (const TDetailLine& line : lines)
    text += "[" + line.Label.toStdString() + "|" + line.Value.toStdString() + "]\n";
  return text;
}

// Runs every table case through MessageDetail with an offset of 3 hours and compares both the
// lines and the Export flag. SCOPED_TRACE tags any failure with the case name.
TEST(SmsDetail, EveryKindWritesItsLinesWithTheValuesHighlighted) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const TSmsInfo record = c.Make();
    const TSmsDetail detail = MessageDetail(record, 3);
    EXPECT_EQ(Show(detail.Lines), Show(c.Lines));
    EXPECT_EQ(detail.Export, c.Export);
  }
}

TEST(SmsDetail, DeviceTimesFollowTheOffsetAndTheChangeDateDoesNot) {
  struct Case {
    uint8_t Kind;
    const char* Label;
  };
  const Case cases[] = {{kKindGet, "Время координат: "}, {kKindAlarm, "Время срабатывания: "},
                        {kKindIOPoint, "Время входа (выхода): "}, {kKindCGet, "Дата изменения: "}};
  for (const Case& c : cases) {
    TSmsInfo record;
    // Each kind gets only its time field set, to 14:15:30; the other fields stay at their
    // defaults.
    switch (c.Kind) {
      case kKindGet: record = Record<TSmsGet>(c.Kind, [](TSmsGet& g) { g.FixTime = Fix(); }); break;
      case kKindAlarm: record = Record<TSmsAlarm>(c.Kind, [](TSmsAlarm& a) { a.EventTime = Fix(); }); break;
      case kKindIOPoint: record = Record<TSmsIOPoint>(c.Kind, [](TSmsIOPoint& p) { p.Time = Fix(); }); break;
      default: record = Record<TSmsCGet>(c.Kind, [](TSmsCGet& g) { g.ChangeTime = Fix(); }); break;
    }
    // Offsets of −5, 0 and 10 cover a shift back, no shift, and a shift that reaches midnight.
    for (int offset : {-5, 0, 10}) {
      QString value;
      for (const TDetailLine& line : MessageDetail(record, offset).Lines)
        if (line.Label == U(c.Label)) value = line.Value;
      // With offset 10 the hour becomes 24, so the day moves to the 6th and 24 % 24 gives
      // 00:15:30. The settings-change date stays at 14 for every offset.
      const int expectedHour = c.Kind == kKindCGet ? 14 : 14 + offset;
      const int day = expectedHour >= 24 ? 6 : 5;
      // Date with an empty clock leaves only the date part, and the clock is appended with a
      // two-digit hour.
      EXPECT_EQ(value, Date(day, "") + QString::asprintf("%02d:15:30", expectedHour % 24))
          << int(c.Kind) << " offset " << offset;
    }
  }
}

// An outgoing entry shows its text decoded like device text, and a refused entry adds one more
// whole line after it. Neither kind offers export.
TEST(SmsDetail, OutgoingEntryShowsItsTextAndARefusal) {
  struct Case {
    uint8_t Accepted;
    std::string Text;
    TLines Lines;
  };
  const Case cases[] = {
      {1, "12345 get", {L("Тип: ", "исходящее сообщение"), Plain("Текст сообщения:"), Whole("12345 get")}},
      {0, "\x04\x1f\x04\x40", {L("Тип: ", "исходящее сообщение"), Plain("Текст сообщения:"), Whole("Пр"),
                                Whole("Сообщение не принято к доставке")}},
  };
  for (const Case& c : cases) {
    TLogEntry entry;
    entry.Direction = 1;
    entry.Accepted = c.Accepted;
    entry.Text = c.Text;
    const TSmsDetail detail = OutgoingDetail(entry);
    EXPECT_EQ(Show(detail.Lines), Show(c.Lines)) << int(c.Accepted);
    EXPECT_FALSE(detail.Export);
  }
}

// Each case pairs raw device text with the code page 1251 string that DecodeDeviceText must
// return. Text without marks is left alone, spaces included. After a mark, runs of spaces are
// halved and rounded down: 1, 2, 3 and 4 spaces become 0, 1, 1 and 2. A lone trailing mark byte is
// dropped.
TEST(SmsDetail, DeviceTextMarksBecomeCyrillicAndGapsThin) {
  struct Case {
    std::string In;
    std::string Out;  // code page 1251
  };
  const Case cases[] = {
      {"plain  text   stays ", "plain  text   stays "},
      {"\x04\x1f\x04\x40\x20\x20\x04\x3f", Cp1251("Пр п")},
      {"\x04\x04\x10", Cp1251("А")},
      {"\x04\x01\x04\x71\x04\x51", Cp1251("Ёёб")},
      {"\x04\x10\x04\x2f\x04\x30\x04\x4f", Cp1251("АЯая")},
      {"\x04\x10 a  b   c    d", Cp1251("Аa b c  d")},
      {" \x04\x10", Cp1251("А")},
      {"\x04\xff", std::string("\xaf")},
      {"end\x04", "end"},
  };
  // The failure message prints the expected text as UTF-8, so it stays readable.
  for (const Case& c : cases) EXPECT_EQ(DecodeDeviceText(c.In), c.Out) << Utf8FromCp1251(c.Out);
}

// The expected values match subtracting the hour fields and ignoring minutes. For example, 17:30
// against 12:00 gives 5, and 12:29 against 06:59 gives 6, although both gaps are five and a half
// hours.
TEST(SmsDetail, UtcOffsetIsInWholeHoursAcrossADateChange) {
  struct Case {
    const char* Name;
    TDateTime Local, Utc;
    int Offset;
  };
  const TDateTime day = EncodeDate(2024, 3, 5);
  auto at = [](TDateTime date, int h, int m) { return date + EncodeTime(h, m, 0, 0); };
  // Across a date change the day counts as 24 hours: 01:00 the next day against 20:00 gives 24 + 1
  // − 20 = 5, and 19:00 the day before against 02:00 gives 19 − 24 − 2 = −7.
  const Case cases[] = {
      {"Moscow", at(day, 15, 0), at(day, 12, 0), 3},
      {"HalfHourZone", at(day, 17, 30), at(day, 12, 0), 5},
      {"HalfHourZoneMinutesCarry", at(day, 12, 29), at(day, 6, 59), 6},
      {"LocalADayLater", at(day + 1, 1, 0), at(day, 20, 0), 5},
      {"LocalADayEarlier", at(day - 1, 19, 0), at(day, 2, 0), -7},
      {"Utc", at(day, 0, 0), at(day, 0, 0), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GetUtcOffsetHours(c.Local, c.Utc), c.Offset) << c.Name;
}

// Minutes are the remainder over 10^7 divided by 10^5, so a remainder of 1 prints as 1E-5. The
// sign picks S or W, and zero counts as N or E. 1800000000 gives 180 0E. At the extremes,
// INT32_MIN (−2147483648) gives 214 and 74.83648 S, and INT32_MAX gives 214 and 74.83647 E.
TEST(SmsDetail, CoordinatesShowDegreesMinutesAndHemisphere) {
  struct Case {
    int32_t Lat, Lon;
    const char* Separator;
    QString Text;
  };
  const Case cases[] = {
      {kLat, kLon, " ", Moscow()},
      {kLat, kLon, "° ", Moscow("° ")},
      {-1, 1800000000, " ", "0 1E-5S 180 0E"},
      {1, 1, " ", "0 1E-5N 0 1E-5E"},
      {INT32_MIN, INT32_MAX, " ", "214 " + U("74.83648") + "S 214 " + U("74.83647") + "E"},
  };
  for (const Case& c : cases) EXPECT_EQ(CoordinateText(c.Lat, c.Lon, U(c.Separator)), c.Text) << c.Lat;
}

// The session's locale changes nothing the pane writes: every other test of the pane passes
// as it stands under each locale a session may have, German with its decimal comma included.
TEST(SmsDetail, TextsAreTheSameUnderEverySessionLocale) {
  // For each locale from SessionLocales, FailuresUnderLocale runs the gtest filter "every
  // SmsDetail test minus this one". It must return an empty string, which means nothing failed.
  for (const std::string& locale : SessionLocales())
    EXPECT_EQ(FailuresUnderLocale(locale, "SmsDetail.*-SmsDetail.TextsAreTheSameUnderEverySessionLocale"), "")
        << locale;
}

// Lines are joined by \n with no break after the last. A label-only line and the labels get no
// highlight, a \r\n inside a value becomes \n, and an empty value gets no span.
TEST(SmsDetail, PaneTextJoinsLinesAndSpansCoverOnlyValues) {
  const TLines lines = {L("Тип: ", "x"), Plain("plain"), Whole("a\r\nbc"), L("empty: ", "")};
  std::vector<TDetailSpan> spans;
  const QString text = DetailText(lines, &spans);
  EXPECT_EQ(text, U("Тип: x\nplain\na\nbc\nempty: "));
  // Spans are a start and a length in the joined text. "Тип: " is 5 characters, so x is {5,1}. The
  // first line with its break takes 7 characters and "plain\n" takes 6, so "a\nbc" starts at 13
  // with length 4.
  EXPECT_EQ(spans, (std::vector<TDetailSpan>{{5, 1}, {13, 4}}));
}

}  // namespace
