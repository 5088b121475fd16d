// hellspk: the PC-speaker edition. Pixels become notes on the Speaker; the
// TRANSMIT indicator, the tone panel, the pixel scope and the tune-up tone
// are its screen.
#ifndef HELL_SPEAKER_SPEAKER_EDITION_H_
#define HELL_SPEAKER_SPEAKER_EDITION_H_

#include <string>

#include "core/edition.h"
#include "speaker/pixel_scope.h"
#include "speaker/speaker.h"
#include "speaker/tone_table.h"

namespace hell {

// The revision of the title screen.
inline constexpr const char* kSpeakerRevision = "Rev 1.021";

class SpeakerEdition : public Edition {
 public:
  // Ticks of each row's note in the tune-up sweep.
  static constexpr float kTuneUpTicks = 9.0f;

  // `speaker` plays every note and outlives the edition; `notice` is the
  // title screen's line on where the sound goes.
  SpeakerEdition(Speaker& speaker, std::string notice);

  const Layout& layout() const override { return layout_; }
  Settings load_settings(const std::string& path) const override;
  std::string notice() const override { return notice_; }
  void start_up(Program& p) override;
  std::vector<FunctionKey> function_keys(Program& p) override;
  void write_menu_option(Screen& s, int i, const SpeedShift& option) const override;
  void prepare_tones(Program& p) override;
  void draw_operating_screen(Program& p) override;
  // The TRANSMIT indicator.
  void key_transmitter(Program& p) override;
  void unkey_transmitter(Program& p) override;
  // The pixel scope, after each character.
  void after_character(Program& p) override;
  void send_printed_pixel(Program& p, int row) override;
  void send_blank_pixel(Program& p, int row) override;
  void send_gap_pixel(Program& p, int row) override;
  void send_cw_element(Program& p, CwElement element) override;
  // At Q: the notes still queued play out.
  void finish(Program& p) override;
  void emergency_unkey() noexcept override { speaker_.emergency_stop(); }

  // F10: the seven row tones, lowest first, with their labels.
  void send_tune_up(Program& p);

  const ToneTable& tones() const { return tones_; }
  const PixelScope& scope() const { return scope_; }

 private:
  // One note, then an event check.
  void play(Program& p, float hz, float ticks);

  Speaker& speaker_;
  std::string notice_;
  Layout layout_;
  ToneTable tones_{};
  PixelScope scope_;
};

}  // namespace hell

#endif  // HELL_SPEAKER_SPEAKER_EDITION_H_
