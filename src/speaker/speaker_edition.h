// hellspk: the PC-speaker edition. Pixels become notes on the Speaker; the
// TRANSMIT indicator, the tone panel, the pixel scope and the tune-up tone
// are its screen.
#ifndef HELL_SPEAKER_SPEAKER_EDITION_H_
#define HELL_SPEAKER_SPEAKER_EDITION_H_

#include <span>
#include <string>
#include <string_view>

#include "core/edition.h"
#include "core/key.h"
#include "speaker/pixel_scope.h"
#include "speaker/speaker.h"
#include "speaker/tone_table.h"

namespace hell {

// The revision of the title screen.
inline constexpr const char* kSpeakerRevision = "Rev 1.021";

inline constexpr Layout kSpeakerLayout = {
    .name = "hellspk",
    .settings_file = "ORRY1_2.CFG",
    .title_row = 2,
    .version_text = " PC Speaker Version",
    .revision = kSpeakerRevision,
    .menu_column = 15,
    .menu_header = "No.  Px/sec   Shift/px Hz",
    .queue_row = {.row = 22,
                  .column = 6,
                  .width = 70,
                  .spaces_after_typed = 10,
                  .spaces_at_start = 70,
                  .spaces_after_clear = 70},
    .non_print_row = {.row = 12,
                      .label_column = 4,
                      .label = "Non print px          ",
                      .value_column = 18,
                      .unit_column = 24},
    .glyph_data = &kSpeakerGlyphData,
};

// A blank pixel sounds only from this row up (at its row's tone plus the FSK
// offset, for the non-print fraction of a pixel), a gap pixel only from
// kFirstSoundingGapRow up (for a whole pixel); below, nothing is queued.
inline constexpr int kFirstSoundingBlankRow = 3;
inline constexpr int kFirstSoundingGapRow = 5;

// At Q while notes still sound (up to 32 of them: 26 s at 1 px/s), below
// the menu's prompt: why the menu does not answer, and how to stop now.
// The dash is code page 437's horizontal line, the screen having no other.
inline constexpr int kFinishingRow = 19;
inline constexpr std::string_view kFinishingText =
    "finishing the last notes \xC4 Ctrl+C to stop now";

// F1 to F6 and F10.
inline constexpr FunctionKey kSpeakerFunctionKeys[] = {
    {scan::kF1, KeyCommand::kClearQueue},  {scan::kF2, KeyCommand::kQbfText},
    {scan::kF3, KeyCommand::kCqText},      {scan::kF4, KeyCommand::kQraText},
    {scan::kF5, KeyCommand::kCwId},        {scan::kF6, KeyCommand::kF6Text},
    {scan::kF9, KeyCommand::kTuneCarrier}, {scan::kF10, KeyCommand::kTuneUp}};

class SpeakerEdition : public Edition {
 public:
  // Ticks of each row's note in the tune-up sweep.
  static constexpr float kTuneUpTicks = 9.0f;
  // Each note of the tune carrier, clock ticks (14 ms).
  static constexpr float kTuneCarrierTicks = 0.25f;

  // `speaker` plays every note and outlives the edition; `notice` is the
  // title screen's line on where the sound goes.
  SpeakerEdition(Speaker& speaker, std::string notice);

  const Layout& layout() const override { return kSpeakerLayout; }
  Settings load_settings(const std::string& path) const override;
  std::string notice() const override { return notice_; }
  std::span<const FunctionKey> function_keys() const override { return kSpeakerFunctionKeys; }
  // The speaker into background mode.
  void prepare_device(Program& p) override;
  void write_menu_option(Screen& s, int i, const SpeedShift& option) const override;
  void prepare_tones(Program& p) override;
  void draw_operating_frame(Program& p) override;
  void draw_operating_status(Program& p) override;
  // The TRANSMIT indicator.
  void key_transmitter(Program& p) override;
  void unkey_transmitter(Program& p) override;
  // The watchdog: the queued notes are cut, so that the PTT drops at once.
  void cut_transmission(Program&) override { speaker_.cut(); }
  // The pixel scope, after each character.
  void after_character(Program& p) override;
  void send_printed_pixel(Program& p, int row) override;
  void send_blank_pixel(Program& p, int row) override;
  void send_gap_pixel(Program& p, int row) override;
  // A note of kTuneCarrierTicks at the centre frequency: the queue then
  // holds at most half a second of carrier after the key that ends it.
  void send_tune_carrier(Program& p) override;
  void send_cw_element(Program& p, CwElement element) override;
  // At Q: the notes still queued play out, under kFinishingText while any
  // are to be heard.
  void finish(Program& p) override;
  void emergency_unkey() noexcept override { speaker_.emergency_stop(); }
  bool on_air() const override { return speaker_.on_air(); }
  // The notice.
  std::string air_details() const override { return notice_; }

  // F10: the seven row tones, lowest first, with their labels.
  void send_tune_up(Program& p) override;

  const ToneTable& tones() const { return tones_; }
  const PixelScope& scope() const { return scope_; }

 private:
  // One note, then an event check.
  void play(Program& p, float hz, float ticks);

  Speaker& speaker_;
  std::string notice_;
  ToneTable tones_{};
  PixelScope scope_;
};

}  // namespace hell

#endif  // HELL_SPEAKER_SPEAKER_EDITION_H_
