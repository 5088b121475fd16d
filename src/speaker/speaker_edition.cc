#include "speaker/speaker_edition.h"

#include "core/key.h"
#include "core/keyboard_commands.h"
#include "core/morse.h"
#include "core/number_format.h"
#include "core/program_flow.h"
#include "core/screens.h"
#include "speaker/speaker_screens.h"
#include "speaker/speaker_settings.h"

namespace hell {
namespace {

constexpr float kTicksFactor = 18.2f;  // clock ticks per second, as the durations use it
constexpr int kIndicatorRow = 17;
constexpr int kIndicatorColumn = 30;

}  // namespace

SpeakerEdition::SpeakerEdition(Speaker& speaker, std::string notice)
    : speaker_(speaker), notice_(std::move(notice)) {
  layout_.name = "hellspk";
  layout_.settings_file = "ORRY1_2.CFG";
  layout_.title_row = 2;
  layout_.version_text = " PC Speaker Version";
  layout_.revision = kSpeakerRevision;
  layout_.menu_column = 15;
  layout_.menu_header = "No.  Px/sec   Shift/px Hz";
  layout_.queue_line = {22, 6, 70, 10, 70, 70};
  layout_.non_print_line = {12, 4, "Non print px          ", 18, 24};
  layout_.glyph_data = &kSpeakerGlyphData;
}

Settings SpeakerEdition::load_settings(const std::string& path) const {
  return load_speaker_settings(path);
}

void SpeakerEdition::start_up(Program& p) {
  p.state.non_print = 0.3f;
  speaker_.set_background_mode();
  enable_trapping(p);
  hell::load_settings(p);
}

std::vector<FunctionKey> SpeakerEdition::function_keys(Program& p) {
  const Settings& s = p.state.settings;
  return {
      {scan::kF1, [&p] { clear_queue(p); }},
      {scan::kF2, [&p, &s] { append_macro(p, s.qbf_text); }},
      {scan::kF3, [&p, &s] { append_macro(p, s.cq_text); }},
      {scan::kF4, [&p, &s] { append_macro(p, s.qra_text); }},
      {scan::kF5, [&p] { send_cw_id(p); }},
      {scan::kF6, [&p, &s] { append_macro(p, s.f6_text); }},
      {scan::kF10, [this, &p] { send_tune_up(p); }},
  };
}

void SpeakerEdition::write_menu_option(Screen& s, int i, const SpeedShift& option) const {
  write_speaker_menu_option(s, i, option);
}

void SpeakerEdition::prepare_tones(Program& p) {
  tones_ = build_tone_table(p.state.settings.centre_frequency, p.state.shift);
  scope_.clear();
}

void SpeakerEdition::draw_operating_screen(Program& p) { draw_speaker_operating_screen(p, tones_); }

void SpeakerEdition::key_transmitter(Program& p) {
  write_at(p.screen, kIndicatorRow, kIndicatorColumn, "   TRANSMIT");
  speaker_.set_transmitting(true);
}

void SpeakerEdition::unkey_transmitter(Program& p) {
  write_at(p.screen, kIndicatorRow, kIndicatorColumn, std::string(12, ' '));
  write_at(p.screen, 22, 6, std::string(12, ' '));
  speaker_.set_transmitting(false);
}

void SpeakerEdition::after_character(Program& p) { scope_.show(p.screen); }

void SpeakerEdition::play(Program& p, float hz, float ticks) {
  speaker_.play_tone(rounded_tone(hz), ticks);
  p.keyboard.note_output();
  p.keyboard.check_events();
}

void SpeakerEdition::send_printed_pixel(Program& p, int row) {
  play(p, tones_[row - 1], kTicksFactor / p.state.speed);
  scope_.add(row, true);
}

void SpeakerEdition::send_blank_pixel(Program& p, int row) {
  if (row >= 3) {
    play(p, tones_[row - 1] + p.state.settings.fsk_offset,
         kTicksFactor * p.state.non_print / p.state.speed);
  }
  scope_.add(row, false);
}

void SpeakerEdition::send_gap_pixel(Program& p, int row) {
  if (row > 4) play(p, tones_[row - 1] + p.state.settings.fsk_offset, kTicksFactor / p.state.speed);
  scope_.add(row, false);
}

void SpeakerEdition::send_cw_element(Program& p, CwElement element) {
  switch (element) {
    case CwElement::kDash:
      play(p, tones_[4], 2.0f);
      break;
    case CwElement::kDot:
      play(p, tones_[5], 1.0f);
      break;
    case CwElement::kSpace:
      play(p, tones_[4] + p.state.settings.fsk_offset, 1.0f);
      break;
  }
}

void SpeakerEdition::send_tune_up(Program& p) {
  key_transmitter(p);
  for (int r = 1; r <= 7; ++r) {
    speaker_.play_tone(rounded_tone(tones_[r - 1]), kTuneUpTicks);
    p.keyboard.note_output();
    write_at(p.screen, kIndicatorRow, kIndicatorColumn,
             format_plain(static_cast<float>(r)) + "  TUNEUP TONE");
    p.keyboard.check_events();
  }
  write_at(p.screen, kIndicatorRow, kIndicatorColumn, std::string(21, ' '));
  unkey_transmitter(p);
}

void SpeakerEdition::finish(Program&) { speaker_.finish(); }

}  // namespace hell
