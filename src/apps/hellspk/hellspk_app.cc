#include "apps/hellspk/hellspk_app.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/hellspk/hellspk_options.h"
#include "apps/hellspk/hellspk_outputs.h"
#include "apps/shell/program_shell.h"
#include "apps/shell/run_start.h"
#include "core/program.h"
#include "core/program_end.h"
#include "core/termination.h"
#include "platform/audio/portaudio_output.h"
#include "platform/audio/wav_output.h"
#include "platform/os/output_file.h"
#include "platform/os/realtime.h"
#include "platform/ptt/guardian_process.h"
#include "platform/ptt/ptt_lines.h"
#include "platform/serial/signal_safe_drop.h"
#include "speaker/notes_log.h"
#include "speaker/speaker_edition.h"
#include "speaker/speaker_output.h"
#include "speaker/speaker_settings.h"

namespace hell {
namespace {

const ProgramIdentity kHellspk{"hellspk", kSpeakerRevision};
// Where the sound goes: named on the command line, the station file's choice is left out.
const StationUse kHellspkStation{{"--audio", "--wav"}};

// What a run keeps from its start to its end, in the order they are made
// and, backwards, end.
struct SpeakerRun {
  HellspkSound sound;
  // Outlives the keyer, which tells it of its last drop.
  std::unique_ptr<GuardianProcess> guardian;
  std::shared_ptr<PttLine> ptt;
  std::optional<PttGuard> ptt_guard;
  std::unique_ptr<SpeakerOutput> speaker;
  std::unique_ptr<NotesLog> notes;
};

void open_ptt(SpeakerRun& run, const PttWiring& wiring, const Console& console) {
  PttDevices devices;
  devices.program = kHellspk.name;
  run.ptt = open_ptt_line(wiring, devices);
  GuardianStart start;
  start.program = kHellspk.name;
  start.error_fd = console.program_stderr();
  run.guardian = std::make_unique<GuardianProcess>(wiring, run.ptt->guardian_descriptor(), start);
  run.ptt_guard.emplace(*run.ptt);
}

// Everything that can refuse the start comes before the outputs are
// created or emptied: an earlier recording survives a refused start.
// Throws FatalError, or Terminated from a blocking open.
void start_outputs(SpeakerRun& run, const HellspkOptions& o, Console& console, Realtime& realtime,
                   const std::string& settings_path) {
  console.capture_library_messages();
  console.start_terminal();
  load_speaker_settings(settings_path);
  if (o.ptt.wiring) open_ptt(run, *o.ptt.wiring, console);
  // The notes log can be created (it is emptied only once the start has passed).
  if (o.notes_file) OutputFile probe(*o.notes_file);
  run.sound = open_hellspk_sound(o, &realtime);
  if (o.ptt.wiring) run.sound.notice += "; PTT: " + describe_ptt(*o.ptt.wiring);
  run.speaker = std::make_unique<SpeakerOutput>(*run.sound.output, o.waveform, run.ptt,
                                                console.terminal().before_wait_hook(),
                                                note_shaping(o), run.guardian.get());
  run.speaker->set_ptt_timing(o.ptt.lead_seconds(), o.ptt.tail_seconds());
  run.speaker->watch_input(console.terminal().input_fd());
  if (o.notes_file) {
    run.notes = std::make_unique<NotesLog>(*run.speaker, *o.notes_file);
    run.notes->begin();
  }
  if (!run.sound.start_after_start_up) run.speaker->start();
}

EndNotes wind_down(SpeakerRun& run, Console& console) {
  run.speaker->stop();
  if (run.notes) {
    // A fatal error's or a signal's end: the lines gathered go to the file
    // (the orderly end's finish() has written them already).
    console.keyboard().unwatch(*run.notes);
    run.notes->flush_at_end();
  }
  EndNotes end_notes;
  note_dead_air(end_notes, "sound", run.speaker->underruns());
  if (auto* wav = dynamic_cast<WavOutput*>(run.sound.output.get())) {
    note_slip(end_notes, wav->slip_seconds(), wav->stopped_seconds(), wav->path());
  }
  return end_notes;
}

int run_on_console(const HellspkOptions& o, const std::string& settings_path) {
  Console console(kHellspk);
  // This thread feeds the note queue, a WAV file's writer the file: both ask
  // for real-time priority (a sound card's callback has its own).
  Realtime realtime;
  realtime.request_for_this_thread();
  SpeakerRun run;
  try {
    start_outputs(run, o, console, realtime, settings_path);
  } catch (const FatalError& e) {
    if (run.speaker) run.speaker->emergency_stop();
    run.speaker.reset();
    return console.fail_start(e);
  } catch (const Terminated& t) {
    if (run.speaker) run.speaker->emergency_stop();
    run.speaker.reset();
    console.end_start_by_signal(t.signal);
  }
  std::unique_ptr<SpeakerOutput>& speaker = run.speaker;
  SpeakerEdition edition(run.notes ? static_cast<Speaker&>(*run.notes) : *speaker,
                         run.sound.notice);
  Program p(edition, console.screen(), console.keyboard());
  take_run_options(p, o, o.ptt, settings_path);
  if (run.sound.start_after_start_up) p.after_start_up = [&speaker] { speaker->start(); };
  p.state.realtime_notice = realtime.take_notice();
  console.terminal().set_continue_hook([&speaker] { speaker->key_again_after_stop(); });
  console.keyboard().watch(*speaker);
  if (run.notes) console.keyboard().watch(*run.notes);
  return console.run(p, [&run, &console] { return wind_down(run, console); });
}

int run(const HellspkOptions& o) {
  const EarlyAnswers early{kHellspk, kSpeakerLayout.settings_file, speaker_settings_format,
                           [&o] { return o.ptt.wiring; },
                           "--ptt-test checks the line of --ptt WIRING"};
  std::string settings_path;
  if (const std::optional<int> answered =
          answer_early(early, o, o.list_audio, o.ptt, hellspk_output_files(o), settings_path)) {
    return *answered;
  }
  return run_on_console(o, settings_path);
}

}  // namespace

int run_hellspk(int argc, char** argv) {
  return program_main<HellspkOptions>(kHellspk, argc, argv, parse_hellspk_options, hellspk_usage,
                                      run, &kHellspkStation);
}

}  // namespace hell
