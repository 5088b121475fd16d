// The sound of a serial line: the TXD line of a UART sending 5N1 frames at
// 115200 bit/s, as a transmitter's microphone input hears it through an
// interface of the Hamcomm kind. This is what `hellser --audio` and
// `hellser --wav` play instead of driving a real port.
//
// The line carries, for every byte, a start bit (0), the byte's bits 0 to 4
// least significant first, and a stop bit (1); bits 5 to 7 are not sent. A
// byte takes one character slot of 7 bit times, 115200 / 7 = 16457.142857
// slots per second; a slot with no byte queued is mark (1) throughout.
//
// The bit stream is band-limited to the microphone band (flat to 3 kHz, at
// least 70 dB down from 4 kHz), its DC taken away by the interface's
// coupling capacitor (a minimum-phase high-pass, flat within 0.02 dB from
// 700 Hz: a step in the line's mean level is heard where it happens, as a
// jump that then decays within 20 ms, and never before it), and resampled
// to the output rate by a polyphase filter whose phase is kept in integer
// arithmetic, so the slot clock is exact at every output rate and never
// drifts: after n
// samples at rate R the slots started stay within 3 of n x 16457.142857 / R
// (the 12 bits one 9600 Hz step takes at once).
// The sound lags the line as an interface's audio lags its TXD: output
// sample n sounds at n / R seconds of the line's time and hears only the
// bits sent before it (a 9600 Hz sample takes the 12 bits before its
// moment), so nothing of a bit is heard before the bit is on the line. The
// middle of its sound comes delay_seconds() later; the linear-phase filters
// spread it symmetrically about that middle, by less than the delay.
// Steady mark, and the silence string ("7" repeated), come out as silence;
// a tone string repeated comes out at 4 x 16457.142857 / length Hz, at about
// 0.2 peak. The level is scaled so that no byte stream whatever can exceed
// 0.9. Rendering at 48000 Hz costs about 0.15 % of one x86 server core (-O2,
// bench_render; half of it the coupling capacitor's 191 taps); while the
// line has idled longer than the filters' length the output is
// exactly 0 and the filters are skipped, so an idle line costs only the
// pulling of its slots.
//
// With LineSignalOptions::filter (`hellser --filter`) the 9600 Hz signal
// also passes the band-pass of line_filter.h, designed once for the tones of
// all three tone sets (748.05 to 1028.57 Hz: its requirements for each set
// hold for all at once, and bytes of the set before a menu choice may still
// be on the line after it), and every stretch of sending starts and ends
// with a raised-cosine envelope of kRampSeconds inside its first and last
// bytes' sound, so that the sound starts and ends at 0 without a step and is
// exactly 0 while the line idles. A stretch ends where the line idles for
// kRampSeconds or more; a shorter gap (an underrun) is heard as the idle
// line. The filter hears idle slots at the mean level of the silence string
// rather than at mark, so that the mean level does not step at the start
// and end of sending: a step would pass the band-pass as a burst around
// 500 Hz (a tick at every key-down and key-up). The filter's delay is part
// of delay_seconds().
#ifndef HELL_SERIAL_LINE_SIGNAL_H_
#define HELL_SERIAL_LINE_SIGNAL_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/audio/audio_output.h"
#include "platform/serial/uart8250.h"
#include "serial/coupling_capacitor.h"
#include "serial/line_envelope.h"
#include "serial/line_filter.h"
#include "serial/line_resampler.h"

namespace hell {

// Where the line's bytes come from. Called on the output's thread, once per
// character slot; must not block.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next byte to send, or false when nothing is queued: the line then
  // idles at mark for one slot.
  virtual bool next_byte(std::uint8_t& byte) = 0;
  // Asked only after next_byte found nothing: true when the sender has more
  // bytes to come at once (it is inside a character), so that the idle slot
  // is an underrun rather than the end of a transmission.
  virtual bool more_coming() const { return false; }
  // Asked only after next_byte found nothing: the idle slot is an underrun
  // (the line ran dry inside a transmission, after its first byte).
  virtual bool starved() const { return more_coming(); }
};

struct LineSignalOptions {
  bool filter = false;  // the band-pass and the envelope
  // Off only for tests that compare the skipping with the full work.
  bool skip_idle = true;
};

class LineAudioSource : public SampleSource {
 public:
  static constexpr int kBitRate = kUartClockRate;
  static constexpr int kBitsPerSlot = kFrameBits5N1;
  static constexpr double kSlotRate = kLineByteRate;
  static constexpr double kRampSeconds = 0.003;  // the envelope's rise and fall, with the filter

  // Renders at `sample_rate` Hz (8000 or more; throws FatalError for a rate
  // whose ratio to 9600 Hz needs more than 4096 filter phases). `bytes` must
  // outlive this. Starts as a line that has idled at mark for ever.
  LineAudioSource(ByteSource& bytes, int sample_rate, LineSignalOptions options = {});

  // SampleSource: output's thread; no allocation, no locks.
  void render(float* out, std::size_t n) override;

  int sample_rate() const { return sample_rate_; }
  // From a bit on the line to the middle of its sound in render()'s output,
  // seconds: the delay of the linear-phase filters and the bit a 9600 Hz
  // sample's window ends before its moment (the output's latency comes on
  // top). The coupling capacitor adds none: it is causal. Its sound starts
  // no earlier than the bit itself.
  double delay_seconds() const;
  // From a bit on the line to the end of all its sound, seconds: once the
  // line has idled this long, render() gives exactly 0 (the coupling
  // capacitor's response is not symmetric, so this is more than twice the
  // delay).
  double response_seconds() const;
  // The largest magnitude any byte stream can produce; the level is set so
  // that this is 0.9.
  double peak_bound() const { return peak_bound_; }

  // Counters, readable from any thread.
  std::uint64_t slots() const { return slots_.load(std::memory_order_relaxed); }
  std::uint64_t bytes_sent() const { return bytes_sent_.load(std::memory_order_relaxed); }
  // Idle slots while the sender was starved (ByteSource::starved).
  std::uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
  // Runs of such slots: the times the line ran dry, each once however long.
  std::uint64_t dry_spells() const { return dry_spells_.load(std::memory_order_relaxed); }

 private:
  // 9600 Hz samples made at once: their low-pass windows are summed side by
  // side, so the float sums run in parallel instead of one after another.
  static constexpr std::size_t kBatch = LineResampler::kBatch;

  // Construction, stage by stage.
  void make_frames();
  void design_lowpass();
  void set_level();

  // The next `count` (<= kBatch) 9600 Hz samples, band-limited and DC-free,
  // into mids_. Returns how many are not steady idle.
  std::size_t make_mids(std::size_t count);
  // Takes the bits of one 9600 Hz sample off the line into bit_line_; false
  // while the line idles steadily (the sample is exactly 0).
  bool take_bits();
  void next_slot();  // pulls the next slot from `bytes_`

  ByteSource& bytes_;
  int sample_rate_;
  LineSignalOptions options_;
  LineResampler resampler_;  // the last stage: 9600 Hz to the output rate
  std::optional<LineFilter> filter_;

  // Idle skipping: bits of the idle level in a row.
  std::uint64_t mark_run_ = 0;
  std::uint64_t mark_run_skip_ = 0;  // from here the blocker's inputs are steady and its output 0

  // Every slot's bits as +1 (mark) / -1 (space): rows 0 to 31 the frames of
  // the five data bits, row 32 an idle slot (every bit at idle_level_);
  // padded so that eight can be read from any bit. With the runs of the
  // idle level after a row's first k bits.
  static constexpr int kIdleFrame = 32;
  // With the filter an idle slot is heard at the mean level of the silence
  // string (3 marks of 7 more than spaces), so that the line's mean level
  // does not step where sending starts, ends or runs dry.
  static constexpr float kQuietLevel = 3.0f / kBitsPerSlot;
  float idle_level_ = 1;
  static constexpr int kFrameRow = 16;
  float frames_[kIdleFrame + 1][kFrameRow];
  std::uint8_t frame_mark_runs_[kIdleFrame + 1][kBitsPerSlot + 1];
  int slot_frame_ = kIdleFrame;  // the row of the slot being sent
  int slot_position_ = kBitsPerSlot;
  bool starved_ = false;  // the last slot was an underrun

  // Stage 1: 115200 Hz bits to 9600 Hz, low-pass FIR (taps reversed).
  std::vector<float> lowpass_;
  // The bits written, oldest first: the low-pass window of the last ones
  // and a batch of bits after it; moved to the front at every batch.
  std::vector<float> bit_line_;
  std::size_t bit_end_ = 0;
  // Per 9600 Hz sample of the batch: false for a sample of steady idle;
  // then its low-pass output. And whether the window of the sample after
  // the batch's last holds more than steady idle.
  std::array<bool, kBatch> window_live_{};
  bool next_window_live_ = false;
  std::vector<float> levels_;
  std::vector<float> mids_;

  std::optional<CouplingCapacitor> capacitor_;  // stage 2, on the 9600 Hz samples
  std::optional<LineEnvelope> envelope_;        // with the filter, after the resampler

  float gain_ = 1;
  double peak_bound_ = 0;

  std::atomic<std::uint64_t> slots_{0};
  std::atomic<std::uint64_t> bytes_sent_{0};
  std::atomic<std::uint64_t> underruns_{0};
  std::atomic<std::uint64_t> dry_spells_{0};
};

}  // namespace hell

#endif  // HELL_SERIAL_LINE_SIGNAL_H_
