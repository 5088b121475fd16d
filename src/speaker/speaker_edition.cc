/*
 * Turns pixels, Morse elements and tuning steps into notes on the Speaker, and keeps the indicator
 * and the pixel scope on the screen in step with them. prepare_tones must run before anything is
 * sent, since the senders take their frequencies from tones_, which starts out zeroed. Pixels and
 * Morse go through play(), which queues a note and then polls the keyboard; the tune-up sweep does
 * this itself so that it can draw a label between the two. Pixels are also recorded in scope_,
 * silent ones included, and after_character puts them on the screen.
 */
#include "speaker/speaker_edition.h"

#include "core/glyph_table.h"
#include "core/key.h"
#include "core/morse.h"
#include "core/number_format.h"
#include "core/screens.h"
#include "speaker/speaker_screens.h"
#include "speaker/speaker_settings.h"

namespace hell {
namespace {

constexpr int kIndicatorRow = 17;
constexpr int kIndicatorColumn = 30;

}  // namespace

SpeakerEdition::SpeakerEdition(Speaker& speaker, std::string notice)
    : speaker_(speaker), notice_(std::move(notice)) {}

Settings SpeakerEdition::load_settings(const std::string& path) const {
  return load_speaker_settings(path);
}

void SpeakerEdition::prepare_device(Program&) { speaker_.set_background_mode(); }

void SpeakerEdition::write_menu_option(Screen& s, int i, const SpeedShift& option) const {
  write_speaker_menu_option(s, i, option);
}

void SpeakerEdition::prepare_tones(Program& p) {
  tones_ = build_tone_table(p.state.settings.centre_frequency, p.state.shift);
  scope_.clear();
}

void SpeakerEdition::draw_operating_frame(Program& p) { draw_speaker_operating_frame(p); }

void SpeakerEdition::draw_operating_status(Program& p) { draw_speaker_operating_status(p, tones_); }

void SpeakerEdition::key_transmitter(Program& p) {
  // The text begins with three blanks, so the eight letters marked as on air start three columns
  // further right.
  write_at(p.screen, kIndicatorRow, kIndicatorColumn, "   TRANSMIT");
  p.screen.mark_on_air(kIndicatorRow, kIndicatorColumn + 3, 8, true);
  speaker_.set_transmitting(true);
}

void SpeakerEdition::unkey_transmitter(Program& p) {
  write_at(p.screen, kIndicatorRow, kIndicatorColumn, std::string(12, ' '));
  p.screen.mark_on_air(kIndicatorRow, kIndicatorColumn + 3, 8, false);
  // The first 12 columns of the queue line go blank with the indicator.
  const QueueRow& queue = kSpeakerLayout.queue_row;
  write_at(p.screen, queue.row, queue.column, std::string(12, ' '));
  speaker_.set_transmitting(false);
}

void SpeakerEdition::after_character(Program& p) { scope_.show(p.screen); }

void SpeakerEdition::play(Program& p, float hz, float ticks) {
  // Waits while the note queue is full. The event check that follows can run a whole key command,
  // so a tune-up sweep may sound between two pixels of one character.
  speaker_.play_tone(rounded_tone(hz), ticks);
  p.keyboard.note_output();
  p.keyboard.check_events();
}

void SpeakerEdition::send_printed_pixel(Program& p, int row) {
  play(p, tones_[row - 1], kTicksPerSecondFloat / p.state.speed);
  scope_.add(row, true);
}

void SpeakerEdition::send_blank_pixel(Program& p, int row) {
  if (row >= kFirstSoundingBlankRow) {
    // At speed 2 with a non-print fraction of 0.3 the note lasts 18.2 * 0.3 / 2 = 2.73 ticks,
    // which is 0.15 s.
    play(p, tones_[row - 1] + p.state.settings.fsk_offset,
         kTicksPerSecondFloat * p.state.non_print / p.state.speed);
  }
  scope_.add(row, false);
}

void SpeakerEdition::send_gap_pixel(Program& p, int row) {
  if (row >= kFirstSoundingGapRow)
    play(p, tones_[row - 1] + p.state.settings.fsk_offset, kTicksPerSecondFloat / p.state.speed);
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

void SpeakerEdition::send_tune_carrier(Program& p) { play(p, tones_[3], kTuneCarrierTicks); }

void SpeakerEdition::send_tune_up(Program& p) {
  key_transmitter(p);
  for (int r = 1; r <= kPixelRows; ++r) {
    speaker_.play_tone(rounded_tone(tones_[r - 1]), kTuneUpTicks);
    p.keyboard.note_output();
    write_at(p.screen, kIndicatorRow, kIndicatorColumn,
             format_plain(static_cast<float>(r)) + "  TUNEUP TONE");
    p.keyboard.check_events();
  }
  // A label takes 16 columns, more than the 12 that unkey_transmitter blanks, so the sweep wipes
  // its own wider field.
  write_at(p.screen, kIndicatorRow, kIndicatorColumn, std::string(21, ' '));
  unkey_transmitter(p);
}

void SpeakerEdition::finish(Program& p) {
  // Shown at the speaker's first wait, which flushes the screen.
  if (speaker_.on_air()) p.screen.put_text(kFinishingRow, layout().menu_column, kFinishingText);
  speaker_.finish();
}

}  // namespace hell
