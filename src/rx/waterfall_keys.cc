/*
 * Maps key presses to changes of the live waterfall through one constant table, which act_on_key
 * searches from the top and waterfall_help reads for its line. A handler edits the view settings
 * through LiveWaterfall::change, calls a member of the waterfall, or just returns an action, as
 * save and quit do, for the caller to carry out. Edits also say whether the columns must be
 * analysed again or only mapped and placed anew. A new key needs just a new entry, whose position
 * sets its place in the help line.
 */
#include "rx/waterfall_keys.h"

#include <cmath>

#include "core/key.h"

namespace hell::rx {
namespace {

// Steps are ratios, so opposite keys undo each other apart from rounding: 20 columns per second go
// to 25 and back to 20.
constexpr double kStep = 1.25;  // the factor of one key press
constexpr double kBlackStepDb = 1;
constexpr double kRangeStepDb = 2;
constexpr double kSlantStepPpm = 10;
constexpr bool kAnalyse = true;  // the columns are made again from the signal
constexpr bool kMapOnly = false;

template <typename Edit>
KeyAction edit(LiveWaterfall& fall, bool analyse, Edit e) {
  // The result is kChanged even when the edit leaves the value as it was.
  fall.change(e, analyse);
  return KeyAction::kChanged;
}

// One press: `field` times kStep, or divided by it; the columns made again.
template <double ViewSettings::*field, bool larger>
KeyAction scale(LiveWaterfall& f) {
  // Field and direction are template arguments, not captures, so each instance of scale is a plain
  // function that fits the table's act pointer.
  return edit(f, kAnalyse, [](ViewSettings& v) {
    if (larger) {
      v.*field *= kStep;
    } else {
      v.*field /= kStep;
    }
  });
}

// One press: `step` added to `field`.
template <double ViewSettings::*field, double step, bool analyse>
KeyAction add(LiveWaterfall& f) {
  return edit(f, analyse, [](ViewSettings& v) { v.*field += step; });
}

template <bool ViewSettings::*field>
KeyAction toggle(LiveWaterfall& f) {
  // Orientation only decides where draw_plot puts a level, so the stored columns stay good.
  return edit(f, kMapOnly, [](ViewSettings& v) { v.*field = !(v.*field); });
}

template <void (LiveWaterfall::*act)()>
KeyAction change(LiveWaterfall& f) {
  (f.*act)();
  return KeyAction::kChanged;
}

// The black level steps by whole dB from the one shown, so that each press
// moves it by one.
KeyAction step_black(LiveWaterfall& fall, double db) {
  // With -72.4 dB shown, `b` gives -73 and `B` gives -71: rounding comes first, so the result is
  // whole from the first press on.
  fall.set_black(std::round(fall.black_db()) + db);
  return KeyAction::kChanged;
}

// An entry has either a scan code or, with scan 0, a typed character. The first match wins.
// Handlers written here must capture nothing, or they would not convert to a function pointer.
constexpr WaterfallKey kKeys[] = {
    {scan::kLeft, 0, "<>ctr",
     [](LiveWaterfall& f) {
       // A tenth of the band per press, so the move looks the same at every zoom: 25 Hz at a span
       // of 250 Hz.
       return edit(f, kAnalyse, [](ViewSettings& v) { v.centre_hz -= v.span_hz / 10; });
     }},
    {scan::kRight, 0, nullptr,
     [](LiveWaterfall& f) {
       return edit(f, kAnalyse, [](ViewSettings& v) { v.centre_hz += v.span_hz / 10; });
     }},
    {scan::kUp, 0, "^vspan", scale<&ViewSettings::span_hz, true>},
    {scan::kDown, 0, nullptr, scale<&ViewSettings::span_hz, false>},
    {0, '+', "+-spd", scale<&ViewSettings::columns_per_second, true>},
    {0, '=', nullptr, scale<&ViewSettings::columns_per_second, true>},
    {0, '-', nullptr, scale<&ViewSettings::columns_per_second, false>},
    {0, '[', "[]res", scale<&ViewSettings::resolution_hz, false>},
    {0, ']', nullptr, scale<&ViewSettings::resolution_hz, true>},
    {0, 'b', "bB blk", [](LiveWaterfall& f) { return step_black(f, -kBlackStepDb); }},
    {0, 'B', nullptr, [](LiveWaterfall& f) { return step_black(f, kBlackStepDb); }},
    {0, 'c', "cC rng", add<&ViewSettings::range_db, -kRangeStepDb, kMapOnly>},
    {0, 'C', nullptr, add<&ViewSettings::range_db, kRangeStepDb, kMapOnly>},
    {0, 'a', "a",
     [](LiveWaterfall& f) {
       // Read before the edit, so that switching the automatic level off holds the black now on
       // screen instead of jumping back to an older black_db.
       const double shown = f.black_db();
       return edit(f, kMapOnly, [shown](ViewSettings& v) {
         v.auto_black = !v.auto_black;
         v.black_db = shown;
       });
     }},
    {0, 'p', "pP slant", add<&ViewSettings::slant_ppm, -kSlantStepPpm, kAnalyse>},
    {0, 'P', nullptr, add<&ViewSettings::slant_ppm, kSlantStepPpm, kAnalyse>},
    {0, 'd', "d",
     [](LiveWaterfall& f) {
       // Turns on only where a preset is known, since the lean is worked out from it; without one
       // the result is false either way.
       return edit(f, kAnalyse, [](ViewSettings& v) { v.deslant = !v.deslant && v.preset; });
     }},
    {0, 'f', "f",
     [](LiveWaterfall& f) { return f.find_signal() ? KeyAction::kChanged : KeyAction::kNotFound; }},
    {0, 'i', "i r", toggle<&ViewSettings::invert_frequency>},
    {0, 'r', nullptr, toggle<&ViewSettings::reverse_time>},
    {scan::kPageUp, 0, "PgUp/Dn", change<&LiveWaterfall::scroll_back>},
    {scan::kPageDown, 0, nullptr, change<&LiveWaterfall::scroll_on>},
    {0, ' ', "Spc", change<&LiveWaterfall::toggle_pause>},
    {0, 's', "s", [](LiveWaterfall&) { return KeyAction::kSave; }},
    {0, 'S', nullptr, [](LiveWaterfall&) { return KeyAction::kSave; }},
    {0, 'q', "q quit", [](LiveWaterfall&) { return KeyAction::kQuit; }},
    {0, 'Q', nullptr, [](LiveWaterfall&) { return KeyAction::kQuit; }},
};

}  // namespace

std::span<const WaterfallKey> waterfall_keys() { return kKeys; }

KeyAction act_on_key(LiveWaterfall& fall, const std::string& key) {
  const bool extended = is_extended(key);
  // A typed key is exactly one byte. This turns away longer strings and also the empty one, before
  // key[0] is read below.
  if (!extended && key.size() != 1) return KeyAction::kNone;
  for (const WaterfallKey& k : kKeys) {
    // The test for a scan code other than 0 keeps an extended key from matching the entries for
    // typed characters, which all have scan 0.
    if (extended ? k.scan != 0 && k.scan == scan_code_of(key) : k.scan == 0 && k.typed == key[0]) {
      return k.act(fall);
    }
  }
  return KeyAction::kNone;
}

std::string waterfall_help(int width) {
  std::string s;
  for (const WaterfallKey& k : kKeys) {
    if (k.help == nullptr) continue;
    if (!s.empty()) s += ' ';
    s += k.help;
  }
  // A narrow window loses the entries at the end first, possibly in mid-word; a negative width
  // gives an empty line.
  if (static_cast<int>(s.size()) > width) s.resize(static_cast<std::size_t>(std::max(width, 0)));
  return s;
}

}  // namespace hell::rx
