/*
 * Keys a radio by CAT through HamlibCalls, either on a rig opened directly or through a running
 * rigctld. The constructor sets up and opens the rig and turns off the cache, or throws, so a
 * constructed line has an open handle, which the later calls use without checking. Failed calls
 * that key, drop or read back end in fail(), which throws a FatalError with advice.
 * force_unkeyed() ignores the result instead, and the destructor relies on it to drop the PTT
 * before the rig is closed.
 */
#include "platform/ptt/hamlib_ptt_line.h"

#include <csignal>

#include "core/program_end.h"
#include "core/termination.h"

namespace hell {
namespace {

std::string rigctld_hint(const PttWiring& s) {
  return "is rigctld running? Start it with e.g. \"rigctld -m MODEL -r DEVICE -T " + s.host +
         " -t " + std::to_string(s.port) + " &\" (rigctl -l lists the models)";
}

// Takes the code as the call returned it, already negative: -5 is in the list and means a broken
// link, while -1 is not and counts as an answer.
bool link_failed(int code) {
  for (const int link_error : kHamlibLinkErrors) {
    if (code == link_error) return true;
  }
  return false;
}

}  // namespace

HamlibPttLine::HamlibPttLine(const PttWiring& wiring, HamlibCalls& calls)
    : wiring_(wiring), calls_(calls) {
  // Holds for the whole process. By default a write to a connection that rigctld has closed would
  // end the program; ignored, it comes back as an error code.
  std::signal(SIGPIPE, SIG_IGN);
  const bool daemon = wiring_.kind == PttKind::kRigctld;
  rig_ = calls_.init(daemon ? kHamlibNetRigctlModel : wiring_.model);
  if (rig_ == nullptr) {
    throw FatalError("--ptt " + wiring_.text + ": hamlib has no rig model " +
                     std::to_string(wiring_.model) + "; \"rigctl -l\" lists the models");
  }
  const std::string path =
      daemon ? wiring_.host + ":" + std::to_string(wiring_.port) : wiring_.device;
  // r keeps the first error, and the settings after it are skipped.
  int r = calls_.set_conf(rig_, "rig_pathname", path);
  if (r == 0) r = calls_.set_conf(rig_, "timeout", std::to_string(kTimeoutMs));
  if (r == 0) r = calls_.set_conf(rig_, "retry", "0");
  if (r == 0 && !daemon) r = calls_.set_conf(rig_, "ptt_type", "RIG");
  if (r == 0 && wiring_.baud > 0)
    r = calls_.set_conf(rig_, "serial_speed", std::to_string(wiring_.baud));
  if (r != 0) {
    // A constructor that throws gets no destructor call, so the handle must be released here.
    // fail() needs just the code and the wiring.
    calls_.close(rig_);
    rig_ = nullptr;
    fail("setting up hamlib failed", r);
  }
  {
    const CaughtSignalsBlocked blocked;  // for the threads hamlib may start
    r = calls_.open(rig_);
  }
  // A failure here counts like a failed open, since read-backs would not reflect the radio.
  if (r == 0) r = calls_.ask_the_radio_every_time(rig_);
  if (r != 0) {
    const std::string why = calls_.error_text(r);
    calls_.close(rig_);
    rig_ = nullptr;
    if (daemon) {
      throw FatalError("--ptt " + wiring_.text + ": no rigctld answers at " + path + " (" + why +
                       "); " + rigctld_hint(wiring_));
    }
    throw FatalError("--ptt " + wiring_.text + ": hamlib could not open rig " +
                     std::to_string(wiring_.model) + " on " + wiring_.device + " (" + why +
                     "); check the device (read and write access needs the dialout group), "
                     "that the radio is on, and its CAT rate");
  }
}

HamlibPttLine::~HamlibPttLine() {
  if (rig_ == nullptr) return;
  force_unkeyed();
  calls_.close(rig_);
}

// Does not return. For a broken link the text tells the user to check the radio's PTT, whose state
// is then unknown; for a refusal it points to the model or the way of keying.
void HamlibPttLine::fail(const std::string& what, int code) const {
  const std::string why = calls_.error_text(code);
  std::string text = "--ptt " + wiring_.text + ": " + what;
  const std::string daemon = "rigctld at " + wiring_.host + ":" + std::to_string(wiring_.port);
  if (!link_failed(code)) {
    // An answer: the link works, but the command was refused.
    if (wiring_.kind == PttKind::kRigctld) {
      text += ": " + daemon + " answered \"" + why +
              "\"; start rigctld with -P RIG, or with a model (-m) that keys by CAT (rigctl -l "
              "lists the models)";
    } else {
      text += ": hamlib rig " + std::to_string(wiring_.model) + " answered \"" + why +
              "\"; check that MODEL is the radio's (rigctl -l lists the models) and that it "
              "keys by CAT, or key it by another wiring (--ptt help)";
    }
    throw FatalError(text);
  }
  text += " (" + why + ")";
  if (wiring_.kind == PttKind::kRigctld) {
    text += "; the link to " + daemon + " is lost: check the radio's PTT, then rigctld";
  } else {
    text += "; the radio does not answer on " + wiring_.device + ": check its PTT, cable and power";
  }
  throw FatalError(text);
}

void HamlibPttLine::set_keyed(bool keyed) {
  const int r = calls_.set_ptt(rig_, keyed);
  if (r != 0) fail(keyed ? "keying by CAT failed" : "dropping PTT by CAT failed", r);
}

void HamlibPttLine::force_unkeyed() noexcept { calls_.set_ptt(rig_, false); }

// Gives a value or throws; nullopt is not used, as CAT can read the PTT back.
std::optional<bool> HamlibPttLine::read_keyed() {
  bool keyed = false;
  const int r = calls_.get_ptt(rig_, &keyed);
  if (r != 0) fail("reading PTT back by CAT failed", r);
  return keyed;
}

}  // namespace hell
