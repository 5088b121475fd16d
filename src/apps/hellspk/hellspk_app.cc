#include "apps/hellspk/hellspk_app.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/hellspk/hellspk_options.h"
#include "apps/hellspk/hellspk_outputs.h"
#include "apps/shell/program_shell.h"
#include "apps/shell/setup_form.h"
#include "core/program.h"
#include "core/program_end.h"
#include "core/termination.h"
#include "platform/audio/audio_devices.h"
#include "platform/audio/portaudio_output.h"
#include "platform/audio/stderr_capture.h"
#include "platform/audio/wav_output.h"
#include "platform/os/output_file.h"
#include "platform/os/realtime.h"
#include "platform/ptt/guardian_process.h"
#include "platform/ptt/ptt_lines.h"
#include "platform/ptt/ptt_test_run.h"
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

int run(const HellspkOptions& o) {
  if (o.list_audio) return print_sound_devices(kHellspk, list_audio_devices);
  if (o.ptt.help) {
    std::cout << ptt_wiring_help();
    return kExitOk;
  }
  std::unique_ptr<GuardianProcess> ptt_test_guardian;
  const PttTestGuard ptt_test_guard = guardian_into(ptt_test_guardian, kHellspk.name);
  if (o.ptt.test) {
    if (!o.ptt.wiring) return usage_error(kHellspk, "--ptt-test checks the line of --ptt WIRING");
    install_termination_handlers();
    return run_ptt_test(*o.ptt.wiring, kHellspk.name, std::cout, std::cerr, ptt_test_guard);
  }
  std::string settings_path;
  try {
    settings_path =
        o.config ? *o.config
                 : find_settings_file(std::string(kSpeakerLayout.settings_file), station_folder());
    // The file found in the station's folder is never written either.
    refuse_shared_files(hellspk_output_files(o), {"the settings file", settings_path});
  } catch (const FatalError& e) {
    print_error(kHellspk, e.what());
    return kExitError;
  } catch (const UsageError& e) {
    return usage_error(kHellspk, e.what());
  }
  if (o.setup) return run_setup_form(kHellspk, settings_path, speaker_settings_format());
  Console console(kHellspk);
  // This thread feeds the note queue, a WAV file's writer the file: both ask
  // for real-time priority (a sound card's callback has its own).
  Realtime realtime;
  realtime.request_for_this_thread();
  HellspkSound sound;
  // Outlives the keyer, which tells it of its last drop.
  std::unique_ptr<GuardianProcess> guardian;
  std::shared_ptr<PttLine> ptt;
  std::optional<PttGuard> ptt_guard;
  std::unique_ptr<SpeakerOutput> speaker;
  std::unique_ptr<NotesLog> notes;
  // Everything that can refuse the start comes before the outputs are
  // created or emptied: an earlier recording survives a refused start.
  try {
    console.capture_library_messages();
    console.start_terminal();
    load_speaker_settings(settings_path);
    if (o.ptt.wiring) {
      PttDevices devices;
      devices.program = kHellspk.name;
      ptt = open_ptt_line(*o.ptt.wiring, devices);
      GuardianStart start;
      start.program = kHellspk.name;
      start.error_fd = console.program_stderr();
      guardian =
          std::make_unique<GuardianProcess>(*o.ptt.wiring, ptt->guardian_descriptor(), start);
      ptt_guard.emplace(*ptt);
    }
    // The notes log can be created (it is emptied only once the start has passed).
    if (o.notes_file) OutputFile probe(*o.notes_file);
    sound = open_hellspk_sound(o, &realtime);
    if (o.ptt.wiring) sound.notice += "; PTT: " + describe_ptt(*o.ptt.wiring);
    speaker = std::make_unique<SpeakerOutput>(*sound.output, o.waveform, ptt,
                                              console.terminal().before_wait_hook(),
                                              note_shaping(o), guardian.get());
    speaker->set_ptt_timing(o.ptt.lead_seconds(), o.ptt.tail_seconds());
    speaker->watch_input(console.terminal().input_fd());
    if (o.notes_file) {
      notes = std::make_unique<NotesLog>(*speaker, *o.notes_file);
      notes->begin();
    }
    if (!sound.start_after_start_up) speaker->start();
  } catch (const FatalError& e) {
    if (speaker) speaker->emergency_stop();
    speaker.reset();
    return console.fail_start(e);
  } catch (const Terminated& t) {
    if (speaker) speaker->emergency_stop();
    speaker.reset();
    console.end_start_by_signal(t.signal);
  }

  SpeakerEdition edition(notes ? static_cast<Speaker&>(*notes) : *speaker, sound.notice);
  Program p(edition, console.screen(), console.keyboard());
  p.state.watchdog = TxWatchdog(o.ptt.watchdog_seconds());
  p.state.level_db = o.level_db;
  p.settings_path = settings_path;
  p.call_sign = o.call;
  if (sound.start_after_start_up) p.after_start_up = [&speaker] { speaker->start(); };
  p.state.realtime_notice = realtime.take_notice();
  console.terminal().set_continue_hook([&speaker] { speaker->key_again_after_stop(); });
  console.keyboard().watch(*speaker);
  if (notes) console.keyboard().watch(*notes);
  return console.run(p, [&] {
    speaker->stop();
    if (notes) {
      // A fatal error's or a signal's end: the lines gathered go to the file
      // (the orderly end's finish() has written them already).
      console.keyboard().unwatch(*notes);
      notes->flush_at_end();
    }
    EndNotes end_notes;
    note_dead_air(end_notes, "sound", speaker->underruns());
    if (auto* wav = dynamic_cast<WavOutput*>(sound.output.get())) {
      note_slip(end_notes, wav->slip_seconds(), wav->stopped_seconds(), wav->path());
    }
    return end_notes;
  });
}

}  // namespace

int run_hellspk(int argc, char** argv) {
  return program_main<HellspkOptions>(kHellspk, argc, argv, parse_hellspk_options, hellspk_usage,
                                      run, &kHellspkStation);
}

}  // namespace hell
